#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test zelquin, and the Debian
# packages named as arguments besides (bench/setup.sh names those of the comparisons). As
# root it runs apt-get; otherwise it prints the exact apt-get line and stops.
#
#   scripts/setup.sh [package...]
set -euo pipefail

# clang and libclang-rt-14-dev (libFuzzer and clang's sanitizer runtimes): the fuzz targets.
# python3-matplotlib: tools/zelquin-plot; parallel (GNU parallel): tools/zelquin-batch.
packages=(cmake ninja-build g++ make pkg-config libeigen3-dev libgtest-dev libgmock-dev
          libbenchmark-dev clang-format clang-tidy libsundials-dev clang libclang-rt-14-dev
          python3-matplotlib parallel)

# python3-scipy: the fixture scripts (tests/fixtures) and the SciPy peers of the benchmarks.
packages+=(python3-scipy)
packages+=("$@")
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "zelquin needs these Debian packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
