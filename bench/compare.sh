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
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bench/setup.sh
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
