#!/usr/bin/python3
"""The circadian analyses' benchmarks, beside the same computations in SciPy:

- a 24-phase PRC of set A (1 h pulses of light 0.01) at RelTol 1e-6 on 6 threads, from a
  free run started on its cycle in darkness (168 h) and from its entrained state (1440 h,
  the free run, the free cycle and its phase response included);
- an entrainment range over 20 periods of a half-light cycle (20 h to 39 h, 480 h each).

SciPy does the same the plain way, on 6 processes at rtol 1e-6 (DOP853): each pulse a run
until the marker stops moving (a shift change below 1e-4 h, as the reference script does at
1e-9), and each period of the scan a run whose markers are compared with the schedule.

    PYTHONPATH=build/python bench/circadian_bench.py [--runs 5] [--threads 6] [--no-scipy]

Prints medians; asserts nothing (timing is never a test)."""

import argparse
import concurrent.futures
import math
import os
import statistics
import sys
import time

import numpy as np

import zelquin

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))

PERIODS = [20.0 + k for k in range(20)]


def numbers(name):
    with open(os.path.join(ROOT, "examples", "job", name)) as f:
        return [float(x) for x in f.read().split()]


def cycle_start():
    import make_circadian_reference as reference
    return reference.cycle_reference()


def median_time(call, runs):
    call()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def ours(runs, threads):
    params = numbers("Params.txt")
    start, _ = cycle_start()
    on_cycle = zelquin.Job(params, start, 168, light=zelquin.constant_light(0), rtol=1e-6,
                           atol=1e-9)
    entrained = zelquin.Job(params, numbers("States.txt"), 1440,
                            light=zelquin.constant_light(0), rtol=1e-6, atol=1e-9)
    light_dark = zelquin.Job(params, numbers("States.txt"), 480,
                             light=zelquin.light_dark(12, 12), rtol=1e-6, atol=1e-9)
    import warnings
    warnings.simplefilter("ignore")
    rows = [
        ("PRC, 24 phases, from the cycle", median_time(
            lambda: zelquin.prc(on_cycle, light=0.01, phases=24, settle=0, threads=threads),
            runs)),
        ("PRC, 24 phases, from the entrained state (1440 h free run)", median_time(
            lambda: zelquin.prc(entrained, light=0.01, phases=24, threads=threads), runs)),
        ("entrainment range, 20 periods", median_time(
            lambda: zelquin.entrainment_range(light_dark, PERIODS, threads=threads), runs)),
    ]
    prc = zelquin.prc(on_cycle, light=0.01, phases=24, settle=0, threads=threads)
    scan = zelquin.entrainment_range(light_dark, PERIODS, threads=threads)
    return rows, prc, scan


def scipy_pulse(phase):
    import make_circadian_reference as reference
    reference.SETTLED = 1e-4
    start, period = reference.cycle_reference()
    return reference.shift_of_pulse(start, period, phase, 0.01, 1e-6, 1e-9)[0]


def scipy_period(T):
    import make_circadian_reference as reference
    y = np.array(numbers("States.txt"))
    rows = []
    k = 0
    while k * T <= 480:
        rows += [(k * T, 1.0), (k * T + T / 2, 0.0)]
        k += 1
    peaks = reference.marker_times(y, rows, 480.0, [("peak", 1, 0.0)], 1e-6, 1e-9)[0]
    gaps = np.diff(peaks)
    return len(gaps) >= 5 and bool(np.all(np.abs(gaps[-5:] - T) < 1e-3))


def scipy(runs, processes):
    with concurrent.futures.ProcessPoolExecutor(processes) as pool:
        phases = [float(k) for k in range(24)]
        prc_time = median_time(lambda: list(pool.map(scipy_pulse, phases)), runs)
        scan_time = median_time(lambda: list(pool.map(scipy_period, PERIODS)), runs)
        shifts = list(pool.map(scipy_pulse, phases))
        entrained = list(pool.map(scipy_period, PERIODS))
    return prc_time, scan_time, np.array(shifts), entrained


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=6)
    parser.add_argument("--no-scipy", action="store_true")
    args = parser.parse_args()
    rows, prc, scan = ours(args.runs, args.threads)
    for name, seconds in rows:
        print("zelquin %-60s %8.3f s" % (name, seconds))
    print("  PRC type %d, error bound %.1e circadian h; scan entrained %s"
          % (prc.type, prc.error, scan.range))
    if args.no_scipy:
        return
    prc_time, scan_time, shifts, entrained = scipy(max(1, args.runs // 2), args.threads)
    print("scipy   %-60s %8.3f s" % ("PRC, 24 phases, from the cycle (runs to the marker)",
                                     prc_time))
    print("scipy   %-60s %8.3f s" % ("entrainment range, 20 periods", scan_time))
    gap = np.abs(np.remainder(prc.shift - shifts + 12, 24) - 12)
    differ = [float(T) for T, a, b in zip(PERIODS, entrained, scan.entrained) if a != b]
    print("  shifts differ by at most %.1e circadian h; the entrained periods differ at %s"
          % (np.max(gap), differ or "none"))


if __name__ == "__main__":
    main()
