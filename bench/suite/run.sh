#!/usr/bin/env bash
# Benchmark runner. The default series simulates pairs of every family at 10 kb, 100 kb and
# 1 Mb, aligns each pair with corvane, wfa_compare_2 and the peers that are installed
# (minimap2, edlib, MUMmer), each under /usr/bin/time with a time limit, scores every CIGAR
# against the truth and the simulation's annotations and prints one Markdown table. --real
# aligns the real centromeric pairs of bench/data/real the same way and scores them without
# a truth. --scaling runs corvane alone on growing centromere-like arrays and reports time
# and memory per stage, with an SVG plot (--with-100mb adds 30 Mb and 100 Mb). See
# bench/suite/README.md.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/suite/run.sh [options]
  --with-10mb          add 10 Mb cases to the default series
  --scaling            run the scaling series of corvane instead (100 kb to 10 Mb)
  --with-100mb         add 30 Mb and 100 Mb to the scaling series (several minutes, a few GB)
  --class-reports-max N
                       scaling runs of pairs longer than N bases use --no-class-reports
                       (default 30000000; 0: every run)
  --real               align the real pairs of bench/data/real instead (no truth)
  --sizes "N ..."      lengths in bases (replaces the series' default lengths)
  --families "F ..."   families of the default series (default: all six)
  --aligners "A ..."   aligners of the default series and of --real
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
with_100mb=0
class_reports_max=30000000
families="centromere partial tandem unique identical unrelated"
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
    --with-100mb) with_100mb=1 ;;
    --class-reports-max) class_reports_max=$2; shift ;;
    --real) mode=real ;;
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
    [ "$with_100mb" = 1 ] && sizes="$sizes 30000000 100000000"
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

# simulate FAMILY LENGTH DIR: the pair, its truth and its annotations in DIR.
simulate() {
  mkdir -p "$3"
  "$bin_dir/simulate_pair" --family "$1" --length "$2" --seed "$seed" --first "$3/first.fa" \
    --second "$3/second.fa" --truth "$3/truth.cigar" --events "$3/events.bed" \
    >"$3/simulation.txt"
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
# DIR/time.txt, DIR/status (ok, timeout, or what went wrong) and the CIGARs that
# cigars_of lists (peers' output converted to the project's convention).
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
  /usr/bin/time -v -o "$dir/time.txt" timeout -k 10 "$timeout_s" "${command[@]}" </dev/null \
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
    minimap2) "$bin_dir/peer_cigar" paf "$dir/alignment.paf" "$first" "$second" \
      "$dir/alignment.cigar" 2>>"$dir/stderr.txt" || true ;;
    mummer) "$bin_dir/peer_cigar" delta "$dir/global.delta" "$first" "$second" \
      "$dir/alignment.cigar" 2>>"$dir/stderr.txt" || true ;;
  esac
  echo ok >"$dir/status"
}

# cigars_of ALIGNER DIR: one line "label path" per CIGAR to score. corvane writes several
# (its final one, the chained one and, when the build has it, the polished one); the
# final one is listed even when missing, so that its absence shows.
cigars_of() {
  local name=$1 dir=$2
  if [ "$name" != corvane ]; then
    echo "$name $dir/alignment.cigar"
    return
  fi
  echo "corvane $dir/run/cigar.txt"
  local file label
  for file in chained polished; do
    label=corvane-$file
    if [ -f "$dir/run/cigar_$file.txt" ]; then echo "$label $dir/run/cigar_$file.txt"; fi
  done
}

# metric_cells LAYOUT SCORE_FILE: the cells after "valid" of a scored row, from
# score_alignment's key=value line; LAYOUT is series (against a truth) or real (without).
metric_cells() {
  awk -v layout="$1" '
    function percent(v) { return v == "" || v == "NA" ? "n/a" : sprintf("%.3f", v * 100) }
    function count(v) { return v == "" ? "-" : v }
    { for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
    END {
      if (layout == "series")
        printf "%s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s",
          percent(f["identity"]), percent(f["recall"]), percent(f["precision"]),
          percent(f["aligned_fraction"]), percent(f["gap_compressed_identity"]), count(f["cost"]),
          count(f["long_indel_runs"]), count(f["true_long_indel_runs"]),
          count(f["short_indel_runs"]), count(f["true_short_indel_runs"]),
          percent(f["identifiable_recall"]), percent(f["identifiable_precision"]),
          count(f["claimed_in_unrelated"])
      else
        printf "%s | %s | %s | %s | %s | %s", percent(f["aligned_fraction"]),
          percent(f["gap_compressed_identity"]), percent(f["identity"]), count(f["cost"]),
          count(f["long_indel_runs"]), count(f["short_indel_runs"])
    }' "$2"
}

# The cells after "valid" of a row that was not scored.
blank_cells() {
  if [ "$1" = series ]; then
    echo "- | - | - | - | - | - | - | - | - | - | - | - | -"
  else
    echo "- | - | - | - | - | -"
  fi
}

# table_row LAYOUT LEAD NOTE RUN_DIR LABEL CIGAR FIRST SECOND [SCORER OPTIONS...]: scores
# one CIGAR of the run in RUN_DIR and prints one Markdown row starting with the cells LEAD;
# why a CIGAR is missing or invalid goes to the notes below the table, prefixed by NOTE.
table_row() {
  local layout=$1 lead=$2 note=$3 dir=$4 label=$5 cigar=$6 first=$7 second=$8
  shift 8
  local status wall peak dashes
  status=$(cat "$dir/status")
  wall=$(wall_seconds "$dir/time.txt")
  peak=$(peak_mb "$dir/time.txt")
  dashes=$(blank_cells "$layout")
  if [ "$status" = ok ] && [ ! -f "$cigar" ]; then status="no CIGAR written"; fi
  if [ "$status" != ok ]; then
    echo "| $lead | ${wall:--} | ${peak:--} | $status | $dashes |"
    if [ -s "$dir/stderr.txt" ]; then
      echo "- $note: $status; last error line: $(tail -1 "$dir/stderr.txt")" >>"$notes"
    fi
    return
  fi
  local score=$dir/$label.score.txt human=$dir/$label.score_human.txt score_status=0
  "$bin_dir/score_alignment" "$first" "$second" "$cigar" "$@" >"$score" 2>"$human" ||
    score_status=$?
  if [ "$score_status" -eq 1 ]; then
    echo "| $lead | $wall | $peak | no | $dashes |"
    echo "- $note: invalid CIGAR: $(sed 's/^INVALID [^:]*: //' "$human")" >>"$notes"
    return
  elif [ "$score_status" -ne 0 ]; then
    echo "| $lead | $wall | $peak | scoring failed | $dashes |"
    echo "- $note: $(cat "$human")" >>"$notes"
    return
  fi
  echo "| $lead | $wall | $peak | yes | $(metric_cells "$layout" "$score") |"
}

# present_aligners: the names of $aligners that can run here, one per line; the others are
# noted as skipped.
present_aligners() {
  local name reason
  for name in $aligners; do
    reason=$(missing_reason "$name")
    if [ -n "$reason" ]; then
      echo "- skipped $name: $reason" >>"$notes"
    else
      echo "$name"
    fi
  done
}

run_series() {
  local table=$out/results.md
  notes=$out/notes.txt
  : >"$notes"
  local -a present
  mapfile -t present < <(present_aligners)
  {
    echo "| case | size | aligner | wall s | peak MB | valid | identity % | recall % | precision %" \
      "| aligned % | gc identity % | cost | long indels | true long | short indels | true short" \
      "| id. recall % | id. precision % | claimed unrelated |"
    echo "|---|---|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  } >"$table"
  local family size case_dir label name cigar_label cigar
  for size in $sizes; do
    label=$(size_label "$size")
    for family in $families; do
      case_dir=$out/cases/$family-$size
      simulate "$family" "$size" "$case_dir"
      for name in "${present[@]}"; do
        echo "$family $label: $name ..." >&2
        align "$name" "$case_dir"
        while read -r cigar_label cigar; do
          table_row series "$family | $label | $cigar_label" "$family $label, $cigar_label" \
            "$case_dir/$name" "$cigar_label" "$cigar" "$case_dir/first.fa" "$case_dir/second.fa" \
            --truth "$case_dir/truth.cigar" --events "$case_dir/events.bed" >>"$table"
        done < <(cigars_of "$name" "$case_dir/$name")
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

# The real pairs: name, first file, second file (bench/data/real, see its SOURCES.md).
real_pairs() {
  echo "chrY-DYZ3 human_HG002_cenY_DYZ3_array_plus50kb.fa.gz human_HG01358_cenY_DYZ3_array_plus50kb.fa.gz"
  echo "chr21-D21Z1 human_CHM13_chr21_D21Z1_11699867-12031015.fa.gz" \
    "human_HG008N_chr21_hap2_D21Z1_array_plus50kb.fa.gz"
}

# plain_upper GZ OUT: the FASTA file as plain text in upper case, so that every aligner sees
# the same bases whatever it makes of soft-masking or gzip.
plain_upper() {
  gzip -dc "$1" | awk '/^>/ { print; next } { print toupper($0) }' >"$2"
}

fasta_length() {
  awk '!/^>/ { n += length($0) } END { print n + 0 }' "$1"
}

run_real() {
  local data=$root/bench/data/real table=$out/real.md
  notes=$out/notes_real.txt
  : >"$notes"
  local -a present
  mapfile -t present < <(present_aligners)
  {
    echo "| pair | aligner | wall s | peak MB | valid | aligned % | gc identity % | identity %" \
      "| cost | long indels | short indels |"
    echo "|---|---|---:|---:|---|---:|---:|---:|---:|---:|---:|"
  } >"$table"
  local pair first_file second_file file dir name cigar_label cigar first_length second_length
  local -a lengths=()
  while read -r pair first_file second_file; do
    for file in "$first_file" "$second_file"; do
      [ -f "$data/$file" ] || { echo "run.sh: $data/$file is missing" >&2; exit 1; }
    done
    dir=$out/real/$pair
    mkdir -p "$dir"
    plain_upper "$data/$first_file" "$dir/first.fa"
    plain_upper "$data/$second_file" "$dir/second.fa"
    first_length=$(fasta_length "$dir/first.fa")
    second_length=$(fasta_length "$dir/second.fa")
    lengths+=("$pair: first ${first_file%.fa.gz}, $first_length bp; second ${second_file%.fa.gz}, $second_length bp")
    for name in "${present[@]}"; do
      echo "$pair: $name ..." >&2
      align "$name" "$dir"
      while read -r cigar_label cigar; do
        table_row real "$pair | $cigar_label" "$pair, $cigar_label" "$dir/$name" "$cigar_label" \
          "$cigar" "$dir/first.fa" "$dir/second.fa" >>"$table"
      done < <(cigars_of "$name" "$dir/$name")
    done
  done < <(real_pairs)
  {
    echo
    printf -- '- %s\n' "${lengths[@]}"
    echo "Time limit ${timeout_s} s per alignment; peak MB = maximum resident set / 1000 kB;" \
      "cost: mismatch 4, gap of n min(6 + 2n, 12 + n)."
    cat "$notes"
  } >>"$table"
  cat "$table"
  echo "Table written to $table; inputs and outputs in $out/real" >&2
}

run_scaling() {
  [ -z "$(missing_reason corvane)" ] || { echo "run.sh: corvane is not built in $bin_dir" >&2; exit 1; }
  local size dir status
  local -a runs=() extra=()
  for size in $sizes; do
    dir=$out/scaling/centromere-$size
    rm -rf "$dir"
    simulate centromere "$size" "$dir"
    # The per-class reports of a 100 Mb pair would be about 3 GB of tables.
    extra=()
    if [ "$size" -gt "$class_reports_max" ]; then
      extra=(--no-class-reports)
      echo no >"$dir/class_reports"
    else
      echo yes >"$dir/class_reports"
    fi
    echo "scaling $(size_label "$size"): corvane ${extra[*]} ..." >&2
    mkdir -p "$dir/run"
    # Log lines carry whole seconds only; the follower stamps each line as it appears.
    "$python" "$suite_dir/follow_log.py" "$dir/run/corvane.log" "$dir/stop" >"$dir/log_times.tsv" &
    local follower=$!
    "$python" -c 'import time; print(f"{time.time():.4f}")' >"$dir/start_time"
    status=0
    /usr/bin/time -v -o "$dir/time.txt" timeout -k 10 "$timeout_s" "$bin_dir/corvane" \
      --first "$dir/first.fa" --second "$dir/second.fa" --output-dir "$dir/run" --debug \
      "${extra[@]}" >"$dir/stdout.txt" 2>"$dir/stderr.txt" || status=$?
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

case "$mode" in
  scaling) run_scaling ;;
  real) run_real ;;
  *) run_series ;;
esac
