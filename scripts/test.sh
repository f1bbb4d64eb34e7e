#!/usr/bin/env bash
# Sets everything up and runs the whole test suite twice: in the normal release build,
# and built with AddressSanitizer and UndefinedBehaviorSanitizer; then a short fuzz run of
# the readers and the command-line parser.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1
  shift
  rm -rf "$dir"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== release build =="
run_suite build/test-release -DCMAKE_BUILD_TYPE=Release
echo "== workflow (snakemake) =="
bash workflow/test/run.sh build/test-release/bin
echo "== sanitizer build (address, undefined) =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/test-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON
bash scripts/fuzz_smoke.sh
