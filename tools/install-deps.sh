#!/usr/bin/env bash
# Installs what building and testing TRELMO needs on Debian 12 (run as root).
set -euo pipefail
packages=(cmake g++ make bison tcl8.6-dev tk8.6-dev libgtest-dev libgmock-dev
          libbenchmark-dev clang-14 libclang-rt-14-dev clang-format-14 xvfb xauth
          python3 libsuitesparse-dev gnuplot-nox coinor-libipopt-dev pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
