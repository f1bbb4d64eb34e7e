#!/usr/bin/env bash
# Installs the optional peer aligners the benchmark runner compares Corvane with, from
# Debian's packages: minimap2, MUMmer (nucmer, delta-filter) and the edlib library (for
# the edlib_global wrapper, built on the next configure). Not part of CI. As root it runs
# apt-get itself; otherwise it prints the line to run.
set -euo pipefail

packages=(minimap2 mummer libedlib-dev time)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && { echo "All peers are installed."; exit 0; }

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "Installed: ${missing[*]}. Re-run cmake so that edlib_global is built."
