#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, build-fuzz/), replays each target's committed
# corpus (fuzz/corpus/<target>/) and then fuzzes each target for a short while, a few at a
# time. Any crash, sanitizer report, failed check, timeout or out-of-memory fails the script;
# the input that caused it is left in build-fuzz/findings/.
#
#   scripts/fuzz.sh [target...]     # all targets when none is named
#   FUZZ_SECONDS=20   seconds of fuzzing per target (0: replay only)
#   FUZZ_JOBS=2       targets fuzzed at the same time
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-2}
build=build-fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(number_text text_reader settings model_files environment_files perturbation_files bvp job)
fi

scripts/setup.sh tests
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mkdir -p "$build/findings" "$build/logs"

# Whole jobs and boundary-value solves take up to a fraction of a second; the readers,
# microseconds.
timeout_of() { if [ "$1" = job ] || [ "$1" = bvp ]; then echo 10; else echo 5; fi; }

fuzz_one() {
  local target=$1
  local binary="$build/fuzz/${target}_fuzzer"
  local seeds="fuzz/corpus/$target"
  local corpus="$build/corpus/$target"
  local log="$build/logs/$target.log"
  local options=(-timeout="$(timeout_of "$target")" -max_len=4096 -dict=fuzz/zelquin.dict
                 -artifact_prefix="$build/findings/$target-" -print_final_stats=1)
  rm -rf "$corpus"
  mkdir -p "$corpus"
  {
    "$binary" "${options[@]}" -runs=0 "$seeds" &&
      if [ "$seconds" -gt 0 ]; then
        "$binary" "${options[@]}" -max_total_time="$seconds" "$corpus" "$seeds"
      fi
  } >"$log" 2>&1
}

summary() {
  local log="$build/logs/$1.log"
  local runs speed coverage
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  printf '%-20s %10s runs %8s exec/s  %s\n' "$1" "${runs:-?}" "${speed:-?}" "${coverage:-}"
  grep -h '^job tally:' "$log" | tail -n 1 || true
}

echo "== fuzzing: ${#targets[@]} targets, corpus replay and ${seconds} s each, $jobs at a time"
failed=()
declare -A pids
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
  pids[$target]=$!
done
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    summary "$target"
  else
    failed+=("$target")
    echo "$target: FAILED (log: $build/logs/$target.log)"
    grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$build/logs/$target.log" | head -n 20 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}; inputs are in $build/findings/" >&2
  exit 1
fi
