#!/usr/bin/env bash
# Installs the optional peer aligners the benchmark runner compares Corvane with, from
# Debian's packages: minimap2, MUMmer (nucmer, delta-filter) and the edlib library (for
# the edlib_global wrapper, built on the next configure). Not part of CI. As root it runs
# apt-get itself; otherwise it prints the line to run.
set -euo pipefail
bash "$(dirname "$0")/../../scripts/install_packages.sh" minimap2 mummer libedlib-dev time
echo "Peers are installed; re-run cmake so that edlib_global is built."
