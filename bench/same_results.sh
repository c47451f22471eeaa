#!/usr/bin/env bash
# Runs two builds of the program on the same jobs and checks that every result file is the
# same byte for byte: the standard job (bench/make_job.sh) at 240 h and 2,400 h, the bundled
# example job, and set D under parameter and state perturbations with all thirty output
# codes, Refine 4 with ode45, ode23, ode113 and ode15s. bench/same_results.sh REFERENCE_PROGRAM PROGRAM
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reference=$(realpath "$1")
program=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelquin-same.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# run PROGRAM DIR MODEL HOURS JOB: the job's inputs into DIR, then the program there.
run() {
  local program=$1 dir=$2 model=$3 hours=$4 job=$5
  mkdir -p "$dir"
  if [ "$job" = example ]; then
    cp "$root"/examples/job/* "$dir/"
  elif [ "$job" != standard ]; then
    cp "$root"/tests/fixtures/model_jobs/perturbed_d/* "$dir/"
    seq -s ' ' 1 30 >"$dir/m.ops"
    printf 'solver=%s\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=4\n' "$job" >"$dir/Settings.txt"
  else
    "$root/bench/make_job.sh" "$dir" "$hours"
  fi
  (cd "$dir" && "$program" "$model" "$hours")
}

status=0
for job in "standard 240 standard" "standard 2400 standard" "example 240 example" \
  "m 240 ode45" "m 240 ode23" "m 240 ode113" "m 240 ode15s"; do
  read -r model hours kind <<<"$job"
  run "$reference" "$scratch/reference" "$model" "$hours" "$kind"
  run "$program" "$scratch/program" "$model" "$hours" "$kind"
  if diff -r "$scratch/reference" "$scratch/program" >/dev/null; then
    echo "same: $model ($kind) $hours h ($(wc -l <"$scratch/program/Time.txt") rows," \
      "$(ls "$scratch/program" | tr '\n' ' '))"
  else
    echo "DIFFERENT: $model ($kind) $hours h"
    diff -rq "$scratch/reference" "$scratch/program" || true
    status=1
  fi
  rm -rf "$scratch/reference" "$scratch/program"
done
exit $status
