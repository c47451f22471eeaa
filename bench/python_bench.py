#!/usr/bin/python3
"""The Python package's benchmarks: the standard 240 h job through zelquin.run, in process,
a scan of standard jobs through zelquin.run_many(..., keep="final"), what kept Results
hold beside their arrays, and the cycles: limit_cycle, free_cycle and floquet.

    PYTHONPATH=build/python bench/python_bench.py            # all four
    PYTHONPATH=build/python bench/python_bench.py --scan 10000 --threads 6 --only-scan
    PYTHONPATH=build/python bench/python_bench.py --only-cycles

The standard job is bench/make_job.sh's: parameter set A from its state at lights-on, 12 h
light / 12 h dark, ode45, RelTol 1e-6, AbsTol 1e-9, MaxStep 1, Refine 1, the nine states as
outputs. Prints medians and rates; asserts nothing (timing is never a test)."""

import argparse
import gc
import os
import statistics
import sys
import time

import zelquin

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def numbers(name):
    with open(os.path.join(ROOT, "examples", "job", name)) as f:
        return [float(x) for x in f.read().split()]


def standard_job(hours=240):
    return zelquin.Job(numbers("Params.txt"), numbers("States.txt"), hours,
                       light=zelquin.light_dark(12, 12), solver="ode45", rtol=1e-6, atol=1e-9,
                       max_step=1, refine=1)


def single(runs):
    job = standard_job()
    zelquin.run(job)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = zelquin.run(job)
        times.append(time.perf_counter() - start)
    built = []
    for _ in range(runs):
        start = time.perf_counter()
        standard_job()
        built.append(time.perf_counter() - start)
    print("zelquin.run, standard 240 h job: median %.3f ms, min %.3f ms over %d runs "
          "(%d rows, %d evaluations); making the Job: median %.3f ms"
          % (statistics.median(times) * 1e3, min(times) * 1e3, runs, len(result.t),
             result.stats.evaluations, statistics.median(built) * 1e3))


def scan(count, threads, repeats):
    base = standard_job()
    start = time.perf_counter()
    jobs = []
    for k in range(count):
        params = base.params.copy()
        params[25] *= 1 + 0.5 * k / count  # parameter 26, production of state 7 in darkness
        jobs.append(base.replace(params=params))
    made = time.perf_counter() - start
    rates = []
    for _ in range(repeats):
        start = time.perf_counter()
        outcomes = zelquin.run_many(jobs, threads=threads, keep="final", errors="return")
        rates.append(count / (time.perf_counter() - start))
    failed = sum(isinstance(o, zelquin.JobError) for o in outcomes)
    print("zelquin.run_many(keep=\"final\"), %d standard jobs on %d threads: median %.0f jobs/s "
          "(runs: %s; %d failed); making the jobs: %.2f s"
          % (count, threads, statistics.median(rates), ", ".join("%.0f" % r for r in rates),
             failed, made))


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def memory(count, threads):
    """What `count` kept Results of the standard job hold, against their arrays' bytes."""
    job = standard_job()
    zelquin.run(job)
    gc.collect()
    before = resident()
    results = zelquin.run_many([job] * count, threads=threads)
    gc.collect()
    grown = resident() - before
    arrays = sum(a.nbytes for r in results
                 for a in (r.t, r.data, r.light, r.temperature, r.params, r.final_state)
                 if a is not None)
    print("%d Results of the standard job (keep=\"all\"): arrays %.1f MiB, the process grew "
          "%.1f MiB: %.0f bytes per Result beyond its arrays"
          % (count, arrays / 2**20, grown / 2**20, (grown - arrays) / count))


def timed(call, runs):
    """The median and the least time of `runs` calls, in ms, and the last value."""
    value = call()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        value = call()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3, min(times) * 1e3, value


def cycles(runs):
    """The searches the C++ benchmarks time (bench/README.md), through the package: the
    standard job's whole 240 h seed (BM_LimitCycleJob), its last day, set A's free cycle in
    darkness from the last 36 h of ten days (BM_FreeCycleSetADark), and the multipliers of
    the forced cycle (BM_FloquetEntrainedSetA) and of the free one."""
    job = standard_job()
    seed = zelquin.run(job)
    day = seed.t >= 216
    dark = job.replace(light=zelquin.constant_light(0))
    dark_run = zelquin.run(dark)
    last = dark_run.t >= 204
    dark_seed = (dark_run.t[last], dark_run.data[last])
    rows = []
    for name, call in (
            ("limit_cycle, standard job's 240 h seed (1983 rows)",
             lambda: zelquin.limit_cycle(job, seed)),
            ("limit_cycle, its last 24 h",
             lambda: zelquin.limit_cycle(job, (seed.t[day], seed.data[day]))),
            ("free_cycle, set A in darkness, rtol 1e-4, atol 1e-7",
             lambda: zelquin.free_cycle(dark, dark_seed, 24, rtol=1e-4, atol=1e-7)),
            ("free_cycle, rtol 1e-8, atol 1e-11",
             lambda: zelquin.free_cycle(dark, dark_seed, 24, rtol=1e-8, atol=1e-11))):
        median, least, cycle = timed(call, runs)
        rows.append((name, median, least, "%s, %d points, period %.8f h" % (
            cycle.outcome, len(cycle.t), cycle.period)))
        if name.startswith("limit_cycle, its"):
            forced = cycle
        if "1e-8" in name:
            free = cycle
    for name, cycle in (("floquet of the forced 24 h cycle, rtol 1e-10", forced),
                        ("floquet of the free cycle (1e-8)", free)):
        median, least, floquet = timed(lambda: zelquin.floquet(cycle), runs)
        rows.append((name, median, least, "%d steps, %d evaluations; largest %.4f" % (
            floquet.stats["steps"], floquet.stats["evaluations"],
            abs(floquet.multipliers[0]))))
    for name, median, least, what in rows:
        print("%s: median %.2f ms, min %.2f ms over %d runs (%s)"
              % (name, median, least, runs, what))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=200, help="runs of the single job")
    parser.add_argument("--scan", type=int, default=10000, help="jobs of the scan")
    parser.add_argument("--threads", type=int, default=6)
    parser.add_argument("--repeats", type=int, default=3, help="runs of the scan")
    parser.add_argument("--only-scan", action="store_true")
    parser.add_argument("--only-cycles", action="store_true")
    parser.add_argument("--cycle-runs", type=int, default=20, help="runs of each search")
    args = parser.parse_args()
    print("zelquin %s, %s, %d cores usable" % (zelquin.__version__, sys.executable,
                                              len(os.sched_getaffinity(0))))
    if args.only_cycles:
        cycles(args.cycle_runs)
        return
    if not args.only_scan:
        memory(1000, args.threads)  # first: the heap has nothing freed to give back yet
        single(args.runs)
        cycles(args.cycle_runs)
    scan(args.scan, args.threads, args.repeats)


if __name__ == "__main__":
    main()
