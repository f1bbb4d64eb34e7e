#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build and test; with --fuzz also the
# compiler and runtime of the fuzz harnesses. As root it runs apt-get itself; otherwise
# it prints the apt-get line to run and stops.
set -euo pipefail

packages=(cmake g++ make git zlib1g-dev libgtest-dev libgmock-dev libwfa2-dev libhts-dev pkg-config
          samtools librsvg2-bin snakemake)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
exec bash "$(dirname "$0")/install_packages.sh" "${packages[@]}"
