#!/usr/bin/env bash
# Builds the micro-benchmarks in Release and runs them all: suffix structures and the
# rare-segment finder (median of 3 runs each), the finder's memory check, the chaining of
# anchors, the suffix array constructions side by side, and the polishing's alignment within
# diagonal bands (the slowest, about 6 minutes,
# because of the prefix-doubling reference). Extra arguments go to every Google Benchmark
# program, e.g. --benchmark_filter=random.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/micro-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_WFA_COMPARE=OFF >/dev/null
cmake --build "$build" -j 4 \
  --target corvane_micro_bench finder_memory chaining_bench suffix_array_bench \
  band_alignment_bench >/dev/null
"$build/bin/corvane_micro_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  "$@"
"$build/bin/finder_memory"
"$build/bin/chaining_bench" "$@"
"$build/bin/suffix_array_bench" "$@"
"$build/bin/band_alignment_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  "$@"
