#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on every source file of src/, several at a
# time, from the compile database of a configured build (build/ by default: the ci or
# release preset). Any finding fails the script and is printed; the whole output is left in
# <build>/clang-tidy.log.
#
#   scripts/clang_tidy.sh [build-dir]
#   TIDY_JOBS=N   files at once (default: the cores, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "scripts/clang_tidy.sh: no $build/compile_commands.json; configure first (cmake --preset ci)" >&2
  exit 1
fi
cores=$(nproc)
jobs=${TIDY_JOBS:-$((cores < 8 ? cores : 8))}
# The files of src/ under this checkout, as a regular expression of their absolute paths.
sources="^$(printf '%s' "$(pwd)/src/" | sed 's/[][\.*^$+?(){}|]/\\&/g')"
log="$build/clang-tidy.log"
# Each file once: the Python module's position-independent copies share the sources.
count=$(grep -o "\"file\": \"$(pwd)/src/[^\"]*" "$build/compile_commands.json" | sort -u | wc -l)

start=$(date +%s)
# The database holds g++'s flags, and clang knows some of GCC's warnings by no name
# (-Wno-restrict): that is no finding.
if run-clang-tidy -quiet -p "$build" -j "$jobs" -extra-arg=-Wno-unknown-warning-option \
    "$sources" >"$log" 2>&1; then
  echo "clang-tidy: $count files of src/ clean in $(($(date +%s) - start)) s ($jobs at a time)"
else
  grep -v -e '^[0-9]* warnings\? generated\.$' -e '^clang-tidy-[0-9]* ' "$log" >&2 || true
  echo "clang-tidy: findings in src/ (the whole output: $log)" >&2
  exit 1
fi
