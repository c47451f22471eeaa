#!/usr/bin/env bash
# Jobs a second of zelquin-batch against its floors: the same JOBS standard jobs of HOURS
# (bench/make_job.sh) run on CORES cores by zelquin-batch -j CORES, by bare GNU parallel
# (a shell per job that enters the directory and starts the program) and by xargs -P CORES
# (the same shell per job, the least a launcher can do). Every runner is held to the same
# CORES processors with taskset and gets fresh copies of the jobs before each run; the
# runners take turns, ROUNDS times. Medians of the wall time, and of the processor time that
# the runner and everything it started took (user and system, /usr/bin/time), per job.
#   bench/batch_rate.sh [CORES [JOBS [HOURS]]]      (default 6 1000 240)
# ROUNDS may be set (default 5). BASELINE=path/to/zelquin-batch adds another version of the
# tool (an earlier commit) beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cores=${1:-6} count=${2:-1000} hours=${3:-240} rounds=${ROUNDS:-5}
batch=$root/tools/zelquin-batch

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target zelquin >/dev/null
program=$root/build/zelquin
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelquin-batch-rate.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The jobs once, copied afresh (one cp) before every run: the program deletes its inputs.
# A job of 240 h holds about 5 MB: its limit says so, so that -j is not lowered to fit
# 2048 MB a job into the memory there is.
bench/make_job.sh "$scratch/template/job0" "$hours"
echo "maxMemoryMB=$((64 + hours / 10))" >>"$scratch/template/job0/Settings.txt"
for ((i = 1; i < count; ++i)); do cp -r "$scratch/template/job0" "$scratch/template/job$i"; done
cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | head -n 1)
cpus=$(seq -s, "${cpus%%-*}" "$((${cpus%%-*} + cores - 1))")

names=(zelquin-batch parallel xargs)
[ -z "${BASELINE:-}" ] || names+=(baseline)
run() {
  local name=$1 jobs=$scratch/jobs
  rm -rf "$jobs" && cp -r "$scratch/template" "$jobs"
  local timed=(/usr/bin/time -f '%e %U %S' -o "$scratch/time" taskset -c "$cpus")
  case $name in
    zelquin-batch | baseline)
      [ "$name" = zelquin-batch ] || local batch=$BASELINE
      "${timed[@]}" "$batch" --no-bar -j "$cores" --program "$program" standard "$hours" \
        "$jobs"/job* >"$scratch/table" ;;
    parallel)
      printf '%s\0' "$jobs"/job* | "${timed[@]}" parallel --will-cite -0 -j "$cores" \
        "cd {} && exec $program standard $hours" ;;
    xargs)
      # shellcheck disable=SC2016 # the script's $0, $1 and $2 are sh's
      printf '%s\0' "$jobs"/job* | "${timed[@]}" xargs -0 -P "$cores" -n 1 \
        sh -c 'cd "$2" && exec "$0" standard "$1"' "$program" "$hours" ;;
  esac
  local finished
  finished=$(find "$jobs" -name Time.txt | wc -l)
  [ "$finished" -eq "$count" ] || { echo "$name: $finished of $count jobs ran" >&2; exit 1; }
  echo "$name $(cat "$scratch/time")" >>"$scratch/times"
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
wall, cpu = {}, {}
for line in open(path):
    name, seconds, user, system = line.split()
    wall.setdefault(name, []).append(float(seconds))
    cpu.setdefault(name, []).append(float(user) + float(system))
floor = count / statistics.median(wall["xargs"])
for name in names:
    median = statistics.median(wall[name])
    print(f"{name:14} {count / median:6.0f} jobs/s, {count / median / floor:.2f} of xargs; "
          f"CPU {statistics.median(cpu[name]) / count * 1e3:.2f} ms a job "
          f"(wall {' '.join(f'{t:.2f}' for t in wall[name])} s)")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
