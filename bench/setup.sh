#!/usr/bin/env bash
# Installs what the whole-process comparison (bench/compare.sh) and its profiles need beyond
# the build: hyperfine and perf (linux-perf), with what the tests need (scripts/setup.sh
# tests). As root it runs apt-get; otherwise it prints the apt-get line and stops.
set -euo pipefail
exec "$(dirname "$0")/../scripts/setup.sh" tests hyperfine linux-perf
