#!/usr/bin/env bash
# Writes the standard job into a directory: parameter set A from its state at lights-on,
# 12 h light / 12 h dark up to the last hour, ode45 at RelTol 1e-6, AbsTol 1e-9, MaxStep 1,
# the nine states as outputs. The program deletes its inputs, so a job is written afresh for
# every run: bench/make_job.sh DIR HOURS.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir=$1
hours=$2
mkdir -p "$dir"
cp "$root/examples/job/Params.txt" "$root/examples/job/States.txt" "$dir/"
printf 'solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n' >"$dir/Settings.txt"
printf '1 2 3 4 5 6 7 22 26\n' >"$dir/standard.ops"
awk -v hours="$hours" 'BEGIN { for (t = 0; t <= hours; t += 12) printf "%d %d\n", t, (t / 12) % 2 == 0 }' \
  >"$dir/LD.txt"
