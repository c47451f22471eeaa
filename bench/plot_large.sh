#!/usr/bin/env bash
# zelquin-plot on a large result: the example job run for HOURS (default 121,000 h, about a
# million rows), then the tool drawing it as PNG, as PNG on a log axis and as SVG, each
# timed as a whole process (wall seconds and peak resident memory, /usr/bin/time).
#   bench/plot_large.sh [HOURS]
# PLOT=path/to/zelquin-plot times another version of the tool (an earlier commit) instead;
# CODES="1 2 ... 30" sets the output codes (default: the example's twelve).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
hours=${1:-121000}
plot=${PLOT:-$root/tools/zelquin-plot}

cmake --preset release >/dev/null
cmake --build --preset release --target zelquin >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelquin-plot-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

job=$scratch/job
cp -r examples/job "$job"
[ -z "${CODES:-}" ] || echo "$CODES" >"$job/example.ops"
(cd "$job" && "$root/build/zelquin" example "$hours")
[ ! -e "$job/ReturnMsg.txt" ] || { cat "$job/ReturnMsg.txt"; echo; exit 1; }
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores," \
  "$(lscpu | sed -n 's/^Model name: *//p' | head -n 1); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "result: $(wc -l <"$job/Time.txt") rows of $(head -n 1 "$job/Data.txt" | wc -w) outputs," \
  "$(du -cb "$job"/{Time,Data,LD}.txt | tail -n 1 | cut -f1) bytes"
labels=("png" "png, --log" "svg")
outputs=("-o $scratch/a.png" "--log -o $scratch/b.png" "-o $scratch/c.svg")
for k in "${!labels[@]}"; do
  # shellcheck disable=SC2086 # the options are words
  /usr/bin/time -f '%e s, %M KiB peak' -o "$scratch/time" /usr/bin/python3 "$plot" "$job" \
    ${outputs[$k]} >/dev/null
  printf '%-12s %s\n' "${labels[$k]}:" "$(cat "$scratch/time")"
done
