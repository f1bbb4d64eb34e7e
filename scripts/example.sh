#!/usr/bin/env bash
# Sets everything up, builds corvane and aligns the bundled example pair into example_out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs" --target corvane

first=examples/tiny_first.fa
second=examples/tiny_second.fa
echo "Aligning $second (query) against $first (target)..."
build/release/bin/corvane --first "$first" --second "$second" --output-dir example_out
echo
echo "Outputs are in $(pwd)/example_out:"
ls -1 example_out
