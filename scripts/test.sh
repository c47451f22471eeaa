#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: formatting, a release build with
# warnings as errors and its tests (the program lands in build/zelquin), clang-tidy on the
# sources (scripts/clang_tidy.sh), then the same tests under AddressSanitizer and UBSan,
# the tests of jobs run side by side on threads under ThreadSanitizer, then a short run of
# every fuzz target (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh tests

# Tests at once: one per core, at most 8 (the test presets' number). More than the cores
# would starve the tests that stop jobs at measured moments (RandomStopsTest, on 2 cores).
cores=$(nproc)
test_jobs=$((cores < 8 ? cores : 8))

echo "== formatting"
mapfile -t sources < <(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'bench/*.h' 'fuzz/*.cc' 'fuzz/*.h' 2>/dev/null || true)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run -Werror "${sources[@]}"
fi

echo "== release build and tests"
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci -j "$test_jobs"

echo "== clang-tidy"
scripts/clang_tidy.sh build

echo "== sanitizer build and tests"
cmake --preset ci-asan >/dev/null
cmake --build --preset ci-asan
ctest --preset ci-asan -j "$test_jobs"

echo "== thread sanitizer: jobs side by side on threads"
cmake --preset ci-tsan >/dev/null
cmake --build --preset ci-tsan
ctest --preset ci-tsan -j "$test_jobs"

echo "== fuzz targets"
scripts/fuzz.sh
