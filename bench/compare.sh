#!/usr/bin/env bash
# The whole-process comparison: builds build/zelquin and the two peers of bench/peers/ (a
# plain compiled Dormand-Prince program and a SUNDIALS CVODE program), then times the three
# side by side on the standard job (bench/make_job.sh) at 240 h, 2,400 h and 24,000 h with
# hyperfine, interleaved: in each round every program runs a few times, the job written
# afresh before every run. Prints the medians, the ratios of zelquin's median to each peer's,
# the peak memory of one run of each and the bytes each writes.
#   bench/compare.sh [HOURS...]     (default 240 2400 24000)
# ROUNDS and RUNS (per program and round) may be set; by default they shrink as runs grow.
# BASELINE=path/to/zelquin adds another build of the program (an earlier commit) beside them.
#
#   bench/compare.sh --scan [JOBS]  (default 10000)
# times a scan of JOBS standard 240 h jobs instead, three ways on the same 6 cores (taskset
# -c 0-5): zelquin-batch -j 6, bare xargs -P 6 on the program (env -C into each directory),
# and the Python package's run_many(threads=6, keep="final") in one process
# (bench/python_bench.py). The job directories are written afresh for each tool.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bench/setup.sh

if [ "${1:-}" = "--scan" ]; then
  count=${2:-10000}
  cmake --preset release >/dev/null
  cmake --build --preset release --target zelquin zelquin_python_engine >/dev/null
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelquin-scan.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  bench/make_job.sh "$scratch/template" 240
  cores=(taskset -c 0-5)
  # COUNT copies of the template job in $scratch/jobs/NNNNN, listed one a line.
  write_jobs() {
    rm -rf "$scratch/jobs"
    /usr/bin/python3 - "$scratch" "$count" <<'PY'
import os, sys
scratch, count = sys.argv[1], int(sys.argv[2])
template = {name: open(os.path.join(scratch, "template", name), "rb").read()
            for name in os.listdir(os.path.join(scratch, "template"))}
with open(os.path.join(scratch, "list"), "w") as listing:
    for k in range(count):
        job = os.path.join(scratch, "jobs", "%05d" % k)
        os.makedirs(job)
        for name, data in template.items():
            with open(os.path.join(job, name), "wb") as f:
                f.write(data)
        listing.write(job + "\n")
PY
  }
  seconds() { date +%s.%N; }
  rate() { awk -v n="$count" -v a="$1" -v b="$(seconds)" 'BEGIN { print n / (b - a) }'; }
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores," \
    "$(lscpu | sed -n 's/^Model name: *//p' | head -n 1); load: $(cut -d' ' -f1-3 /proc/loadavg)"
  write_jobs
  start=$(seconds)
  "${cores[@]}" tools/zelquin-batch --no-bar -j 6 --program "$root/build/zelquin" standard 240 \
    <"$scratch/list" >/dev/null
  batch=$(rate "$start")
  write_jobs
  start=$(seconds)
  "${cores[@]}" xargs -P 6 -I{} env -C {} "$root/build/zelquin" standard 240 <"$scratch/list"
  bare=$(rate "$start")
  package=$(PYTHONPATH="$root/build/python" "${cores[@]}" /usr/bin/python3 bench/python_bench.py \
    --only-scan --scan "$count" --threads 6 --repeats 3)
  echo "$package"
  printf '\n%s standard 240 h jobs on 6 cores\n| tool | jobs/s |\n|---|---|\n' "$count"
  printf '| zelquin-batch -j 6 | %.0f |\n| xargs -P 6 | %.0f |\n' "$batch" "$bare"
  echo "$package" | sed -n 's/.*median \([0-9]*\) jobs\/s.*/| run_many(threads=6, keep="final") | \1 |/p'
  exit 0
fi
cmake --preset release >/dev/null
cmake --build --preset release --target zelquin peer_dp peer_cvode >/dev/null

hours_list=("$@")
[ ${#hours_list[@]} -gt 0 ] || hours_list=(240 2400 24000)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelquin-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

names=(zelquin peer_dp peer_cvode)
programs=("$root/build/zelquin" "$root/build/bench/peer_dp" "$root/build/bench/peer_cvode")
if [ -n "${BASELINE:-}" ]; then
  names+=(baseline)
  programs+=("$(realpath "$BASELINE")")
fi

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores," \
  "$(lscpu | sed -n 's/^Model name: *//p' | head -n 1); $(hyperfine --version)"
for hours in "${hours_list[@]}"; do
  if [ "$hours" -le 1000 ]; then rounds=${ROUNDS:-10} runs=${RUNS:-20}
  elif [ "$hours" -le 10000 ]; then rounds=${ROUNDS:-5} runs=${RUNS:-6}
  else rounds=${ROUNDS:-3} runs=${RUNS:-2}; fi
  job="$scratch/job"
  for ((round = 1; round <= rounds; ++round)); do
    for k in "${!names[@]}"; do
      mkdir -p "$job"
      (cd "$job" && hyperfine -N --style none --warmup 1 --runs "$runs" \
        --prepare "$root/bench/make_job.sh $job $hours" \
        --export-json "$scratch/${names[$k]}-$hours-$round.json" \
        "${programs[$k]} standard $hours" >/dev/null 2>&1)
    done
  done
  # One more run of each for its peak memory, its rows and the bytes it writes.
  for k in "${!names[@]}"; do
    rm -rf "$job" && bench/make_job.sh "$job" "$hours"
    (cd "$job" && /usr/bin/time -f %M -o "$scratch/${names[$k]}-$hours.kb" \
      "${programs[$k]}" standard "$hours")
    echo "$(wc -l <"$job/Time.txt") $(cat "$job"/Time.txt "$job"/Data.txt "$job"/LD.txt | wc -c)" \
      >"$scratch/${names[$k]}-$hours.rows"
  done
  python3 - "$scratch" "$hours" "$rounds" "$runs" "${names[@]}" <<'PY'
import json, statistics, sys
scratch, hours, rounds, runs, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
def ms(x): return f"{x * 1e3:.2f} ms" if x < 1 else f"{x:.3f} s"
times = {}
for name in names:
    times[name] = []
    for r in range(1, int(rounds) + 1):
        with open(f"{scratch}/{name}-{hours}-{r}.json") as f:
            times[name] += json.load(f)["results"][0]["times"]
print(f"\n{hours} h: {rounds} rounds x {runs} runs per program")
print("| program | median | min | ratio of zelquin's median | rows | bytes written | peak memory |")
print("|---|---|---|---|---|---|---|")
ours = statistics.median(times["zelquin"])
for name in names:
    med = statistics.median(times[name])
    rows, written = open(f"{scratch}/{name}-{hours}.rows").read().split()
    kb = int(open(f"{scratch}/{name}-{hours}.kb").read().split()[-1])
    print(f"| {name} | {ms(med)} | {ms(min(times[name]))} | {ours / med:.2f} | {rows} | "
          f"{int(written):,} | {kb / 1024:.1f} MiB |")
PY
done
