#!/usr/bin/env bash
# Installs what the whole-process comparison (bench/compare.sh) needs beyond the build:
# hyperfine. As root it runs apt-get; otherwise it prints the apt-get line and stops.
set -euo pipefail
"$(dirname "$0")/../scripts/setup.sh"
if dpkg-query -W -f='${Status}' hyperfine 2>/dev/null | grep -q "install ok installed"; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/compare.sh needs hyperfine; run as root:" >&2
  echo "  apt-get update && apt-get install -y hyperfine" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq hyperfine >/dev/null
