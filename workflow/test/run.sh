#!/usr/bin/env bash
# Tests of the corvane workflow: the lint, a dry run of the bundled sample sheet, a real run
# of three small simulated pairs (one refused by corvane) with --keep-going, the combined
# table and index page of the good pairs, a rerun that does nothing, the pairs formed from
# assemblies and BED regions, and the errors of bad pair sheets.
# Usage: bash workflow/test/run.sh <bin dir holding corvane and simulate_pair>
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:?usage: run.sh <bin dir with corvane and simulate_pair>}" && pwd)
export PATH="$bin:$PATH"
snakefile="$repo/workflow/Snakefile"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
# check <description> <command...>: passes when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

command -v snakemake >/dev/null || { echo "FAIL: snakemake is not installed (scripts/setup.sh installs it)"; exit 1; }
for program in corvane simulate_pair; do
  [ -x "$bin/$program" ] || { echo "FAIL: $bin/$program does not exist"; exit 1; }
done

echo "== lint =="
# The one finding allowed: the corvane rule names no conda environment or container, since
# corvane is built from this repository and its dependencies are Debian packages.
mkdir "$work/lint"
(cd "$work/lint" && snakemake -s "$snakefile" --configfile "$repo/workflow/example/config.yaml" \
  --config pairs="$repo/workflow/example/pairs.tsv" --lint json >lint.json 2>lint.err) || true
check "lint reports nothing but the corvane rule's missing conda environment" python3 - "$work/lint/lint.json" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
found = [(item["for"]["rule"], lint["title"]) for item in report["rules"] for lint in item["lints"]]
found += [(item["for"]["snakefile"], lint["title"]) for item in report["snakefiles"] for lint in item["lints"]]
allowed = [("corvane", "Specify a conda environment or container for each rule.")]
unexpected = [entry for entry in found if entry not in allowed]
for entry in unexpected:
    print("  lint:", entry)
sys.exit(0 if found == allowed else 1)
EOF

echo "== dry run of the bundled sample sheet =="
# Run from a copy of the repository root's layout, so that no .snakemake/ lands in the repo.
mkdir "$work/bundled"
for entry in examples bench workflow; do ln -s "$repo/$entry" "$work/bundled/$entry"; done
if (cd "$work/bundled" && snakemake -s workflow/Snakefile --configfile workflow/example/config.yaml \
  -n -p --cores 2 >dry.out 2>&1); then
  pass "dry run of workflow/example succeeds"
  for pair in example chrY_DYZ3_HG002_vs_HG01358 chr21_D21Z1_CHM13_vs_HG008N; do
    check "dry run plans corvane for $pair" grep -q -- "--output-dir results/$pair " "$work/bundled/dry.out"
  done
  check "dry run plans 3 corvane jobs" grep -Eq '^corvane +3 ' "$work/bundled/dry.out"
  # The memory estimate: 256 MB + 32 bytes per base, the bases bounded by the uncompressed
  # sizes of the example's two gzip files.
  bytes=$(( $(gzip -dc "$repo/examples/first.fa.gz" | wc -c) + $(gzip -dc "$repo/examples/second.fa.gz" | wc -c) ))
  mem=$(( 256 + (bytes * 32 + 1048575) / 1048576 ))
  check "the example pair's job asks for mem_mb=$mem" \
    bash -c "grep -B8 -- '--output-dir results/example ' '$work/bundled/dry.out' | grep -q 'mem_mb=$mem,'"
else
  fail "dry run of workflow/example"
  tail -20 "$work/bundled/dry.out"
fi

echo "== real run: two good pairs and one bad =="
run="$work/run"
mkdir -p "$run/data"
simulate() {  # simulate <name> <family> <length> <seed>
  simulate_pair --family "$2" --length "$3" --seed "$4" --first "$run/data/$1_a.fa" \
    --second "$run/data/$1_b.fa" --truth "$run/data/$1.cigar" >/dev/null
}
simulate whole centromere 30000 1
simulate region tandem 40000 2
simulate bad centromere 20000 3
{
  printf 'pair\tfirst\tsecond\tfirst_region\tsecond_region\tstrand\n'
  printf 'whole\tdata/whole_a.fa\tdata/whole_b.fa\t\t\t\n'
  printf 'region\tdata/region_a.fa\t%s\tfirst:1-25000\tsecond\tforward\n' "$run/data/region_b.fa"
} >"$run/good.tsv"
{ cat "$run/good.tsv"; printf 'bad\tdata/bad_a.fa\tdata/bad_b.fa\tnosuchrecord\t.\t\n'; } >"$run/all.tsv"

status=0
(cd "$run" && snakemake -s "$snakefile" --config pairs=all.tsv --cores 2 --keep-going >first.out 2>&1) || status=$?
check "a run with a bad pair fails" [ "$status" -ne 0 ]
for pair in whole region; do
  check "good pair $pair has its summary row" bash -c "[ \$(wc -l <'$run/results/$pair/summary.tsv') -eq 2 ]"
  check "good pair $pair has its figure" test -s "$run/results/$pair/alignment.svg"
  check "good pair $pair has its benchmark" test -s "$run/benchmarks/corvane/$pair.tsv"
  check "good pair $pair has no per-class reports (class_reports: false)" test ! -e "$run/results/$pair/min_interval_finder"
done
check "the region pair aligned 25000 bases of the first" \
  bash -c "cut -f2 '$run/results/region/summary.tsv' | tail -1 | grep -qx 25000"
check "the bad pair's log names the missing record" grep -q "nosuchrecord" "$run/logs/corvane/bad.log"
check "the bad pair has no summary" test ! -e "$run/results/bad/summary.tsv"
check "the combined table is not built while a pair fails" test ! -e "$run/results/summary.tsv"
check "snakemake reports the failed corvane job" grep -q "Error in rule corvane" "$run/first.out"

echo "== the good pairs only: combined table and index page =="
status=0
(cd "$run" && snakemake -s "$snakefile" --config pairs=good.tsv --cores 2 >second.out 2>&1) || status=$?
check "the run of the good pairs succeeds" [ "$status" -eq 0 ]
check "the good pairs are not aligned again" bash -c "! grep -q '^rule corvane:' '$run/second.out'"
expected="$run/expected_summary.tsv"
{
  printf 'pair\t'
  head -1 "$run/results/whole/summary.tsv"
  for pair in whole region; do printf '%s\t' "$pair"; tail -1 "$run/results/$pair/summary.tsv"; done
} >"$expected"
check "results/summary.tsv is the header once and each pair's row" cmp -s "$expected" "$run/results/summary.tsv"
for pair in whole region; do
  check "index.html shows $pair's figure" grep -q "<img src=\"$pair/alignment.svg\"" "$run/results/index.html"
  check "index.html links $pair's summary" grep -q "<a href=\"$pair/summary.tsv\">" "$run/results/index.html"
done
(cd "$run" && snakemake -s "$snakefile" --config pairs=good.tsv --cores 2 >third.out 2>&1) || true
check "a rerun has nothing to do" grep -q "Nothing to be done" "$run/third.out"

echo "== pairs from assemblies and BED regions =="
asm="$work/assemblies"
mkdir -p "$asm"
# Three assemblies of two records each; the region cen1 is on opposite strands in A and B,
# without a strand in C; only_in_B has no partner.
for name in A B; do
  {
    printf '>chr1\n'; tail -n +2 "$run/data/whole_a.fa"
    printf '>chr2\n'; tail -n +2 "$run/data/region_a.fa"
  } >"$asm/$name.fa"
done
printf 'chr1\t0\t30000\tcen1\t0\t+\nchr2\t99\t1000\tcen2\t0\t+\n' >"$asm/A.bed"
printf 'chr1\t10\t20000\tcen1\t0\t-\nchr2\t0\t5000\tonly_in_B\n' >"$asm/B.bed"
cp "$asm/A.fa" "$asm/C.fa"
printf 'chr2\t0\t900\tcen2\nchr1\t0\t25000\tcen1\n' >"$asm/C.bed"
cat >"$asm/config.yaml" <<EOF
assemblies:
  A: {fasta: A.fa, regions: A.bed}
  B: {fasta: B.fa, regions: B.bed}
  C: {fasta: C.fa, regions: C.bed}
EOF
# case name | extra config | commands expected in the dry run (';'-separated) | pairs planned
assembly_cases=(
  "reference|reference: A|A_vs_B.cen1 --first-region chr1:1-30000 --second-region chr1:11-20000 --second-strand reverse;A_vs_C.cen1 --first-region chr1:1-30000 --second-region chr1:1-25000 --no-class-reports >;A_vs_C.cen2 --first-region chr2:100-1000 --second-region chr2:1-900 --no-class-reports >|3"
  "all against all|all_against_all: true|A_vs_B.cen1 --first-region chr1:1-30000 --second-region chr1:11-20000 --second-strand reverse;A_vs_C.cen1 --first-region chr1:1-30000 --second-region chr1:1-25000 --no-class-reports >;A_vs_C.cen2 --first-region chr2:100-1000 --second-region chr2:1-900 --no-class-reports >;B_vs_C.cen1 --first-region chr1:11-20000 --second-region chr1:1-25000 --no-class-reports >|4"
  "reference B|reference: B|B_vs_A.cen1 --first-region chr1:11-20000 --second-region chr1:1-30000 --second-strand reverse;B_vs_C.cen1 --first-region chr1:11-20000 --second-region chr1:1-25000 --no-class-reports >|2"
)
for entry in "${assembly_cases[@]}"; do
  IFS='|' read -r label extra commands count <<<"$entry"
  { cat "$asm/config.yaml"; echo "$extra"; } >"$asm/case.yaml"
  if (cd "$asm" && snakemake -s "$snakefile" --configfile case.yaml -n -p --cores 1 >case.out 2>&1); then
    IFS=';' read -ra wanted <<<"$commands"
    for command in "${wanted[@]}"; do
      pair=${command%% *}
      check "$label: corvane runs $pair with its regions" \
        grep -qF -- "--output-dir results/$pair --threads 1 ${command#* }" "$asm/case.out"
    done
    check "$label: $count corvane jobs" grep -Eq "^corvane +$count " "$asm/case.out"
  else
    fail "$label: dry run"
    tail -5 "$asm/case.out"
  fi
done

echo "== errors of bad pair sheets =="
bad="$work/bad"
mkdir -p "$bad"
# case name | sheet (printf format) | message expected on the console
sheet_cases=(
  "unsafe pair name|pair\tfirst\tsecond\na/b\tx.fa\ty.fa\n|pair name 'a/b' is not safe for a path"
  "pair name starting with a dot|pair\tfirst\tsecond\n..\tx.fa\ty.fa\n|pair name '..' is not safe for a path"
  "repeated pair name|pair\tfirst\tsecond\np\tx.fa\ty.fa\np\tx.fa\tz.fa\n|line 3: the pair name p is used twice"
  "wrong header|name\tfirst\tsecond\np\tx.fa\ty.fa\n|the header must start with 'pair<TAB>first<TAB>second'"
  "unknown strand|pair\tfirst\tsecond\tstrand\np\tx.fa\ty.fa\t-\n|line 2: strand '-' is neither 'forward' nor 'reverse'"
  "missing column|pair\tfirst\tsecond\np\tx.fa\n|line 2: 2 columns where the header has 3"
)
for entry in "${sheet_cases[@]}"; do
  IFS='|' read -r label sheet message <<<"$entry"
  # shellcheck disable=SC2059
  printf "$sheet" >"$bad/pairs.tsv"
  status=0
  (cd "$bad" && snakemake -s "$snakefile" --config pairs=pairs.tsv -n --cores 1 >case.out 2>&1) || status=$?
  if [ "$status" -ne 0 ] && grep -qF -- "$message" "$bad/case.out"; then
    pass "$label is refused: $message"
  else
    fail "$label: expected a failure saying \"$message\", got status $status:"
    tail -5 "$bad/case.out"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "workflow tests: $failures failed"
  exit 1
fi
echo "workflow tests: all passed"
