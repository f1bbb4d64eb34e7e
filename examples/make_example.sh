#!/usr/bin/env bash
# Regenerates the bundled example pair: two related centromere-like arrays (a higher-order
# repeat of 8 monomers of about 171 bp in 110 copies, 150 kb; the second with substitutions,
# small indels and three copy-number changes of whole repeat copies), gzip-compressed, and
# their true alignment. The simulation is seeded, so the files come out the same each time.
# Usage: examples/make_example.sh [BIN_DIR]   (without BIN_DIR, builds simulate_pair first)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bin_dir=${1:-}
if [ -z "$bin_dir" ]; then
  cmake -S "$root" -B "$root/build/example" -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_WFA_COMPARE=OFF >/dev/null
  cmake --build "$root/build/example" --target simulate_pair -j 4 >/dev/null
  bin_dir=$root/build/example/bin
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin_dir/simulate_pair" --family centromere --length 150000 --seed 1 \
  --first "$work/first.fa" --second "$work/second.fa" --truth "$work/true_cigar.txt"
# -n leaves out the name and time stamp, so the compressed files do not change either.
for file in first.fa second.fa true_cigar.txt; do
  gzip -9 -n -c "$work/$file" >"$here/$file.gz"
done
ls -l "$here"/*.gz
