#!/usr/bin/env bash
# Installs what the whole-process comparison (bench/compare.sh) and its profiles need beyond
# the build: hyperfine and perf (linux-perf). As root it runs apt-get; otherwise it prints
# the apt-get line and stops.
set -euo pipefail
"$(dirname "$0")/../scripts/setup.sh"
packages=(hyperfine linux-perf)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/compare.sh needs ${missing[*]}; run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
