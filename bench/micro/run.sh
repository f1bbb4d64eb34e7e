#!/usr/bin/env bash
# Builds the micro-benchmarks in Release and runs them: suffix array + LCP construction and
# the rare-segment finder (median of 3 runs each), then the finder's memory check.
# Extra arguments go to the benchmark program, e.g. --benchmark_filter=random.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/micro-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_WFA_COMPARE=OFF >/dev/null
cmake --build "$build" -j 4 --target corvane_micro_bench finder_memory >/dev/null
"$build/bin/corvane_micro_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  "$@"
"$build/bin/finder_memory"
