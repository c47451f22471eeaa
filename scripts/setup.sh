#!/usr/bin/env bash
# Installs the Debian packages that a command of zelquin needs and the machine lacks: those
# of the groups named, and any package named besides (bench/setup.sh names those of the
# comparisons). As root it runs apt-get; otherwise it prints the exact apt-get line and stops.
#
#   scripts/setup.sh [example|tools|tests] [package...]
#
#   example  build/zelquin and the example job (scripts/run_example.sh)
#   tools    that, and tools/zelquin-plot and tools/zelquin-batch
#   tests    that, and the whole test suite (scripts/test.sh, scripts/fuzz.sh); also when
#            no group is named
set -euo pipefail

# The program: CMake with Ninja (the presets' generator), g++ and Eigen.
example=(cmake ninja-build g++ libeigen3-dev)
# python3-matplotlib: zelquin-plot; perl: zelquin-batch; parallel (GNU parallel): its -S over ssh.
tools=(python3-matplotlib perl parallel)
# GoogleTest and Google Benchmark; clang-format and clang-tidy (scripts/clang_tidy.sh);
# SUNDIALS, the CVODE peer of the benchmarks; clang and libclang-rt-14-dev (libFuzzer and
# clang's sanitizer runtimes): the fuzz targets; python3-scipy: the fixture scripts
# (tests/fixtures) and the SciPy peers of the benchmarks.
tests=(make pkg-config libgtest-dev libgmock-dev libbenchmark-dev clang-format clang-tidy
       libsundials-dev clang libclang-rt-14-dev python3-scipy)
# locales (with libc-l10n): the German locale that tests make with localedef, to show that
# numbers and the system's reasons in messages ignore a locale the process has set.
tests+=(locales)
# The Python package (src/python) and its tests: pybind11-dev, python3-dev and python3-numpy
# build it, python3-pytest tests it, python3-tqdm gives its progress bar and
# python3-distributed (Dask) the cluster its executor test runs on.
tests+=(pybind11-dev python3-dev python3-numpy python3-pytest python3-tqdm python3-distributed)

packages=()
grouped=0
for word in "$@"; do
  case $word in
    example) packages+=("${example[@]}") ;;
    tools) packages+=("${example[@]}" "${tools[@]}") ;;
    tests) packages+=("${example[@]}" "${tools[@]}" "${tests[@]}") ;;
    *) packages+=("$word"); continue ;;
  esac
  grouped=1
done
if [ "$grouped" -eq 0 ]; then packages+=("${example[@]}" "${tools[@]}" "${tests[@]}"); fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    case " ${missing[*]} " in *" $package "*) ;; *) missing+=("$package") ;; esac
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
