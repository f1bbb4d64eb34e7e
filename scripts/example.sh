#!/usr/bin/env bash
# Sets everything up, builds corvane and aligns the bundled example pair (two related
# centromere-like sequences of about 150 kb) into example_out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs" --target corvane score_alignment

first=examples/first.fa.gz
second=examples/second.fa.gz
echo "Aligning $second (query) against $first (target)..."
build/release/bin/corvane --first "$first" --second "$second" --output-dir example_out
echo
echo "Outputs are in $(pwd)/example_out:"
ls -1 example_out
echo
echo "The alignments against the true one the example was made with:"
for cigar in cigar.txt cigar_polished.txt; do
  echo "$cigar:"
  build/release/bin/score_alignment "$first" "$second" "example_out/$cigar" \
    --truth examples/true_cigar.txt.gz
done
