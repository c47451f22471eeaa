#!/usr/bin/env bash
# Jobs a second of zelquin-batch against its floors: the same JOBS standard jobs of HOURS
# (bench/make_job.sh) run on CORES cores by zelquin-batch -j CORES, by bare GNU parallel
# (a shell per job that enters the directory and starts the program) and by xargs -P CORES
# (the same shell per job, the least a launcher can do). Every runner is held to the same
# CORES processors with taskset and gets fresh copies of the jobs before each run; the
# runners take turns, ROUNDS times; medians of the wall time.
#   bench/batch_rate.sh [CORES [JOBS [HOURS]]]      (default 6 1000 240)
# ROUNDS may be set (default 5). BATCH=path/to/zelquin-batch times another version of the
# tool (an earlier commit) in its place.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cores=${1:-6} count=${2:-1000} hours=${3:-240} rounds=${ROUNDS:-5}
batch=${BATCH:-$root/tools/zelquin-batch}

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target zelquin >/dev/null
program=$root/build/zelquin
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelquin-batch-rate.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The jobs once, copied afresh (one cp) before every run: the program deletes its inputs.
bench/make_job.sh "$scratch/template/job0" "$hours"
for ((i = 1; i < count; ++i)); do cp -r "$scratch/template/job0" "$scratch/template/job$i"; done
cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | head -n 1)
cpus=$(seq -s, "${cpus%%-*}" "$((${cpus%%-*} + cores - 1))")

names=(zelquin-batch parallel xargs)
run() {
  local name=$1 jobs=$scratch/jobs
  rm -rf "$jobs" && cp -r "$scratch/template" "$jobs"
  local start end
  start=$(date +%s%N)
  case $name in
    zelquin-batch)
      taskset -c "$cpus" "$batch" --no-bar -j "$cores" --program "$program" standard "$hours" \
        "$jobs"/job* >"$scratch/table" ;;
    parallel)
      printf '%s\0' "$jobs"/job* | taskset -c "$cpus" parallel --will-cite -0 -j "$cores" \
        "cd {} && exec $program standard $hours" ;;
    xargs)
      printf '%s\0' "$jobs"/job* | taskset -c "$cpus" xargs -0 -P "$cores" -n 1 \
        sh -c 'cd "$2" && exec "$0" standard "$1"' "$program" "$hours" ;;
  esac
  end=$(date +%s%N)
  local done
  done=$(find "$jobs" -name Time.txt | wc -l)
  [ "$done" -eq "$count" ] || { echo "$name: $done of $count jobs ran" >&2; exit 1; }
  echo "$name $(((end - start) / 1000))" >>"$scratch/times"
}

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores," \
  "$(lscpu | sed -n 's/^Model name: *//p' | head -n 1); CPUs $cpus; load before:" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "$count jobs of $hours h on $cores cores; $rounds rounds; $(parallel --version | head -n 1)"
for ((round = 1; round <= rounds; ++round)); do
  for name in "${names[@]}"; do run "$name"; done
done
tail -n 3 "$scratch/table"
python3 - "$scratch/times" "$count" "${names[@]}" <<'PY'
import statistics, sys
path, count, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {}
for line in open(path):
    name, us = line.split()
    times.setdefault(name, []).append(int(us) / 1e6)
floor = count / statistics.median(times["xargs"])
for name in names:
    median = statistics.median(times[name])
    print(f"{name:14} {count / median:7.0f} jobs/s  (median {median:.3f} s, runs "
          f"{' '.join(f'{t:.3f}' for t in times[name])})  {count / median / floor:.2f} of xargs")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
