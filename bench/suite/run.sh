#!/usr/bin/env bash
# Benchmark runner. The default series simulates pairs of every family at 10 kb, 100 kb and
# 1 Mb, aligns each pair with corvane, wfa_compare_2 and the peers that are installed
# (minimap2, edlib, MUMmer), each under /usr/bin/time with a time limit, scores every CIGAR
# against the truth and prints one Markdown table. --scaling runs corvane alone on growing
# centromere-like arrays and reports time and memory per stage, with an SVG plot.
# See bench/suite/README.md.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/suite/run.sh [options]
  --with-10mb          add 10 Mb cases to the default series
  --scaling            run the scaling series of corvane instead (100 kb to 10 Mb)
  --sizes "N ..."      lengths in bases (replaces the series' default lengths)
  --families "F ..."   families of the default series (default: all five)
  --aligners "A ..."   aligners of the default series
                       (default: corvane wfa_compare_2 minimap2 edlib mummer)
  --timeout SECONDS    time limit per alignment (default 1800)
  --seed N             simulation seed (default 1)
  --bin-dir DIR        use the programs built in DIR instead of building build/bench
  --jobs N             parallel build jobs when building (default: all cores)
  --out DIR            output directory (default bench/out)
EOF
}

suite_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$suite_dir/../.." && pwd)
out=$root/bench/out
bin_dir=""
mode=series
sizes=""
with_10mb=0
families="centromere tandem unique identical unrelated"
aligners="corvane wfa_compare_2 minimap2 edlib mummer"
timeout_s=1800
seed=1
jobs=$(nproc 2>/dev/null || echo 2)
python=/usr/bin/python3
[ -x "$python" ] || python=python3

while [ $# -gt 0 ]; do
  case "$1" in
    --with-10mb) with_10mb=1 ;;
    --scaling) mode=scaling ;;
    --sizes) sizes=$2; shift ;;
    --families) families=$2; shift ;;
    --aligners) aligners=$2; shift ;;
    --timeout) timeout_s=$2; shift ;;
    --seed) seed=$2; shift ;;
    --bin-dir) bin_dir=$(cd "$2" && pwd); shift ;;
    --jobs) jobs=$2; shift ;;
    --out) mkdir -p "$2"; out=$(cd "$2" && pwd); shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 1 ;;
  esac
  shift
done

if [ -z "$sizes" ]; then
  if [ "$mode" = scaling ]; then
    sizes="100000 300000 1000000 3000000 10000000"
  else
    sizes="10000 100000 1000000"
    [ "$with_10mb" = 1 ] && sizes="$sizes 10000000"
  fi
fi

mkdir -p "$out"
if [ -z "$bin_dir" ]; then
  echo "Building into build/bench (log: $out/build.log) ..." >&2
  { cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF &&
    cmake --build "$root/build/bench" -j "$jobs"; } >"$out/build.log" 2>&1 ||
    { tail -30 "$out/build.log" >&2; exit 1; }
  bin_dir=$root/build/bench/bin
fi
for tool in simulate_pair score_alignment peer_cigar; do
  [ -x "$bin_dir/$tool" ] || { echo "run.sh: $bin_dir/$tool is missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is missing (Debian: time)" >&2; exit 1; }

size_label() {
  local n=$1
  if [ $((n % 1000000)) -eq 0 ]; then echo "$((n / 1000000)) Mb"
  elif [ $((n % 1000)) -eq 0 ]; then echo "$((n / 1000)) kb"
  else echo "$n bp"; fi
}

# simulate FAMILY LENGTH DIR: the pair and its truth in DIR.
simulate() {
  mkdir -p "$3"
  "$bin_dir/simulate_pair" --family "$1" --length "$2" --seed "$seed" --first "$3/first.fa" \
    --second "$3/second.fa" --truth "$3/truth.cigar" >"$3/simulation.txt"
}

# Why an aligner cannot run here, or nothing when it can.
missing_reason() {
  case "$1" in
    corvane | wfa_compare_2) [ -x "$bin_dir/$1" ] || echo "not built in $bin_dir" ;;
    edlib) [ -x "$bin_dir/edlib_global" ] || echo "edlib_global not built (libedlib-dev missing)" ;;
    minimap2) command -v minimap2 >/dev/null || echo "minimap2 not installed" ;;
    mummer) { command -v nucmer && command -v delta-filter; } >/dev/null ||
      echo "nucmer or delta-filter not installed" ;;
    *) echo "unknown aligner" ;;
  esac
}

# Seconds of wall time and peak MB (1000 kB, as corvane's log counts) from /usr/bin/time -v.
wall_seconds() {
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
      for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s }' "$1"
}
peak_mb() {
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1000 }' "$1"
}

# align ALIGNER CASE_DIR: runs the aligner on the pair under time and timeout; leaves
# DIR/alignment.cigar (converted to the project's convention where needed), DIR/time.txt
# and DIR/status (ok, timeout, or what went wrong).
align() {
  local name=$1 case_dir=$2 dir=$2/$1 first=$2/first.fa second=$2/second.fa
  rm -rf "$dir"
  mkdir -p "$dir"
  local -a command
  # The peers' shell lines expand their arguments themselves.
  # shellcheck disable=SC2016
  case "$name" in
    corvane) command=("$bin_dir/corvane" --first "$first" --second "$second" --output-dir "$dir/run") ;;
    wfa_compare_2) command=("$bin_dir/wfa_compare_2" "$first" "$second" "$dir/alignment.cigar") ;;
    edlib) command=("$bin_dir/edlib_global" "$first" "$second" "$dir/alignment.cigar") ;;
    minimap2) command=(bash -c 'minimap2 -x asm5 -c --eqx -t 1 "$1" "$2" >"$3"' minimap2 \
      "$first" "$second" "$dir/alignment.paf") ;;
    mummer) command=(bash -c 'nucmer --prefix="$3/nucmer" "$1" "$2" &&
      delta-filter -g "$3/nucmer.delta" >"$3/global.delta"' mummer "$first" "$second" "$dir") ;;
  esac
  local status=0
  /usr/bin/time -v -o "$dir/time.txt" timeout -k 10 "$timeout_s" "${command[@]}" \
    >"$dir/stdout.txt" 2>"$dir/stderr.txt" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "timeout (${timeout_s} s)" >"$dir/status"
    return
  elif [ "$status" -gt 128 ]; then
    echo "crashed (signal $((status - 128)))" >"$dir/status"
    return
  elif [ "$status" -ne 0 ]; then
    echo "failed (exit $status)" >"$dir/status"
    return
  fi
  # The peers' own formats become a padded global CIGAR, outside the timed run.
  case "$name" in
    corvane) [ -f "$dir/run/cigar.txt" ] && cp "$dir/run/cigar.txt" "$dir/alignment.cigar" ;;
    minimap2) "$bin_dir/peer_cigar" paf "$dir/alignment.paf" "$first" "$second" \
      "$dir/alignment.cigar" 2>>"$dir/stderr.txt" || true ;;
    mummer) "$bin_dir/peer_cigar" delta "$dir/global.delta" "$first" "$second" \
      "$dir/alignment.cigar" 2>>"$dir/stderr.txt" || true ;;
  esac
  if [ -f "$dir/alignment.cigar" ]; then
    echo ok >"$dir/status"
  else
    echo "no CIGAR written" >"$dir/status"
  fi
}

# table_row FAMILY SIZE_LABEL ALIGNER CASE_DIR: scores the aligner's CIGAR and prints one
# Markdown row; why a CIGAR is invalid goes to the notes below the table.
table_row() {
  local case_name=$1 size=$2 name=$3 dir=$4/$3
  local status wall peak
  status=$(cat "$dir/status")
  wall=$(wall_seconds "$dir/time.txt")
  peak=$(peak_mb "$dir/time.txt")
  if [ "$status" != ok ]; then
    echo "| $case_name | $size | $name | ${wall:--} | ${peak:--} | $status | - | - | - |"
    if [ -s "$dir/stderr.txt" ]; then
      echo "- $case_name $size, $name: $status; last error line: $(tail -1 "$dir/stderr.txt")" \
        >>"$notes"
    fi
    return
  fi
  local score_status=0
  "$bin_dir/score_alignment" "$4/first.fa" "$4/second.fa" "$dir/alignment.cigar" \
    --truth "$4/truth.cigar" >"$dir/score.txt" 2>"$dir/score_human.txt" || score_status=$?
  if [ "$score_status" -eq 1 ]; then
    echo "| $case_name | $size | $name | $wall | $peak | no | - | - | - |"
    echo "- $case_name $size, $name: invalid CIGAR: $(sed 's/^INVALID [^:]*: //' \
      "$dir/score_human.txt")" >>"$notes"
    return
  elif [ "$score_status" -ne 0 ]; then
    echo "| $case_name | $size | $name | $wall | $peak | scoring failed | - | - | - |"
    echo "- $case_name $size, $name: $(cat "$dir/score_human.txt")" >>"$notes"
    return
  fi
  awk -v c="$case_name" -v s="$size" -v a="$name" -v w="$wall" -v p="$peak" '
    function percent(v) { return v == "NA" ? "n/a" : sprintf("%.3f", v * 100) }
    { for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
    END { printf "| %s | %s | %s | %s | %s | yes | %s | %s | %s |\n", c, s, a, w, p,
            percent(f["identity"]), percent(f["recall"]), percent(f["precision"]) }' "$dir/score.txt"
}

run_series() {
  local table=$out/results.md
  notes=$out/notes.txt
  : >"$notes"
  local -a present=()
  local name reason
  for name in $aligners; do
    reason=$(missing_reason "$name")
    if [ -n "$reason" ]; then
      echo "- skipped $name: $reason" >>"$notes"
    else
      present+=("$name")
    fi
  done
  {
    echo "| case | size | aligner | wall s | peak MB | valid | identity % | recall % | precision % |"
    echo "|---|---|---|---:|---:|---|---:|---:|---:|"
  } >"$table"
  local family size case_dir label
  for size in $sizes; do
    label=$(size_label "$size")
    for family in $families; do
      case_dir=$out/cases/$family-$size
      simulate "$family" "$size" "$case_dir"
      for name in "${present[@]}"; do
        echo "$family $label: $name ..." >&2
        align "$name" "$case_dir"
        table_row "$family" "$label" "$name" "$case_dir" >>"$table"
      done
    done
  done
  {
    echo
    echo "Time limit ${timeout_s} s per alignment; seed $seed; peak MB = maximum resident set / 1000 kB."
    cat "$notes"
  } >>"$table"
  cat "$table"
  echo "Table written to $table; inputs and outputs in $out/cases" >&2
}

run_scaling() {
  [ -z "$(missing_reason corvane)" ] || { echo "run.sh: corvane is not built in $bin_dir" >&2; exit 1; }
  local size dir status
  local -a runs=()
  for size in $sizes; do
    dir=$out/scaling/centromere-$size
    rm -rf "$dir"
    simulate centromere "$size" "$dir"
    echo "scaling $(size_label "$size"): corvane ..." >&2
    mkdir -p "$dir/run"
    # Log lines carry whole seconds only; the follower stamps each line as it appears.
    "$python" "$suite_dir/follow_log.py" "$dir/run/corvane.log" "$dir/stop" >"$dir/log_times.tsv" &
    local follower=$!
    "$python" -c 'import time; print(f"{time.time():.4f}")' >"$dir/start_time"
    status=0
    /usr/bin/time -v -o "$dir/time.txt" timeout -k 10 "$timeout_s" "$bin_dir/corvane" \
      --first "$dir/first.fa" --second "$dir/second.fa" --output-dir "$dir/run" --debug \
      >"$dir/stdout.txt" 2>"$dir/stderr.txt" || status=$?
    touch "$dir/stop"
    wait "$follower" || true
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then echo "timeout (${timeout_s} s)"
    elif [ "$status" -gt 128 ]; then echo "crashed (signal $((status - 128)))"
    elif [ "$status" -ne 0 ]; then echo "failed (exit $status)"
    else echo ok; fi >"$dir/status"
    echo "$size" >"$dir/length"
    runs+=("$dir")
  done
  "$python" "$suite_dir/scaling_report.py" "$out/scaling.md" "$out/scaling.svg" "${runs[@]}"
  cat "$out/scaling.md"
  echo "Table written to $out/scaling.md, plot to $out/scaling.svg" >&2
}

if [ "$mode" = scaling ]; then
  run_scaling
else
  run_series
fi
