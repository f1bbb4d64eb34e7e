#!/usr/bin/env bash
# Fuzz smoke run: builds the libFuzzer harnesses of fuzz/ with clang and runs each one for a
# fixed number of executions from its seed corpus, so that a regression in the readers or
# the command-line parser shows up in CI. Long runs are described in fuzz/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== fuzz smoke run (libFuzzer, address, undefined) =="
bash scripts/setup.sh --fuzz
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_WFA_COMPARE=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target seqio_fuzzer wfa_reader_fuzzer cl_parser_fuzzer

# New inputs and crash artifacts go below the build directory, never into the seed corpus.
out="$build/smoke"
rm -rf "$out"
mkdir -p "$out"

# smoke <harness> <corpus> <executions> <largest input>
smoke() {
  local name=$1 corpus=$2 runs=$3 max_len=$4
  mkdir -p "$out/$name"
  echo "== $name: $runs executions"
  if ! "$build/bin/$name" -runs="$runs" -seed=1 -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/$name-" \
    "$out/$name" "fuzz/corpus/$corpus" >"$out/$name.log" 2>&1; then
    tail -n 60 "$out/$name.log"
    echo "$name found a problem; the input that shows it is in $out/" >&2
    return 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$out/$name.log" || true
}

smoke seqio_fuzzer sequences 30000 20000
smoke wfa_reader_fuzzer sequences 30000 40000
smoke cl_parser_fuzzer cl_parser 100000 4096
