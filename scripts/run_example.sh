#!/usr/bin/env bash
# Installs what the program needs, builds build/zelquin and runs the bundled example job in
# a scratch copy (the program deletes its inputs), then says where the results are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The program alone: four packages, and a configuration without the tests, the benchmarks
# and the Python package, whose libraries the example does not install, so that
# `cmake --install build` then installs the program and the tools (any later
# `cmake --preset` has all three again).
scripts/setup.sh example
cmake --preset release -DZELQUIN_BUILD_TESTS=OFF -DZELQUIN_BUILD_BENCH=OFF \
  -DZELQUIN_BUILD_PYTHON=OFF >/dev/null
cmake --build --preset release --target zelquin >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelquin-example.XXXXXX")
cp examples/job/* "$scratch/"
cd "$scratch"
start=$(date +%s.%N)
"$root/build/zelquin" example 240
end=$(date +%s.%N)

echo "Results of the example job are in $scratch"
if [ -f ReturnMsg.txt ]; then
  echo "ReturnMsg.txt: $(cat ReturnMsg.txt)"
fi
if [ -f Time.txt ]; then
  rows=$(wc -l < Time.txt)
  last=$(tail -n 1 Time.txt)
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) * 1000 }')
  echo "$rows rows over $last simulated hours in $wall ms (Time.txt, Data.txt, LD.txt)"
fi
