#!/usr/bin/env bash
# Installs what the micro-benchmarks need from Debian's packages: Google Benchmark, and
# libdivsufsort, the yardstick of suffix_array_bench (never linked into corvane; found on
# the next configure). As root it runs apt-get itself; otherwise it prints the line to run.
set -euo pipefail
bash "$(dirname "$0")/../../scripts/install_packages.sh" libbenchmark-dev libdivsufsort-dev
echo "Micro-benchmark packages are installed; re-run cmake so that suffix_array_bench finds libdivsufsort."
