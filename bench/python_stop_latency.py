#!/usr/bin/python3
"""How soon a KeyboardInterrupt (SIGINT, as Ctrl-C sends it) ends the package's work: a child
interpreter runs one long call, the signal lands at a random moment of it, and the time from
the kill to the child's end is measured (the interrupt seen, the work stopped through its
cancellation flag, the threads joined, KeyboardInterrupt raised and the interpreter ended).

    PYTHONPATH=build/python bench/python_stop_latency.py [stops per call] [call...]

Calls: zelquin.run of a ten-second run (ode23t over three million hours), run_many of three
of them on two threads, limit_cycle from a seed far off the cycle over 60 days (seconds of
continuation), free_cycle at RelTol 1e-12 (a second of refinement), and phase_response, the
phase response of zelquin.iprc and zelquin.prc over 20,000 h of set A in darkness at RelTol
1e-10 (six seconds, most of them the monodromy's integration). Prints, per call, the median
and the largest latency over the stops, and the largest delay the engine's note reports
between the stop's request and the work's end. Asserts nothing.
"""

import json
import os
import random
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHILD = r"""
import json, os, signal, sys
import zelquin

def numbers(name):
    with open(os.path.join(sys.argv[2], "examples", "job", name)) as f:
        return [float(x) for x in f.read().split()]

params, states = numbers("Params.txt"), numbers("States.txt")[:9]
work = sys.argv[1]
long_run = zelquin.Job(params, states, 3e6, light=zelquin.light_dark(12, 12), solver="ode23t",
                       outputs=(1,), max_memory_mb=250)
long_run.input_files()
if work == "run":
    call = lambda: zelquin.run(long_run)
elif work == "run_many":
    call = lambda: zelquin.run_many([long_run] * 3, threads=2)
elif work == "limit_cycle":
    job = zelquin.Job(params, [1] * 7 + [0, 0], 1440, light=zelquin.light_dark(12, 12),
                      rtol=1e-6, atol=1e-9, max_step=1, refine=1)
    seed = zelquin.run(job)
    call = lambda: zelquin.limit_cycle(job, seed, nmax=100000)
elif work == "free_cycle":
    dark = zelquin.Job(params, states, 240, light=zelquin.constant_light(0), rtol=1e-6,
                       atol=1e-9, max_step=1, refine=1, max_memory_mb=300)
    seed = zelquin.run(dark)
    call = lambda: zelquin.free_cycle(dark, seed, 24, rtol=1e-12, atol=1e-15, nmax=10**6)
else:
    dark = zelquin.Job(params, states, 24, light=zelquin.constant_light(0), max_memory_mb=300)
    files = dark.input_files("zq")
    call = lambda: zelquin._engine.phase_response(files, "zq", dark.tmax, 0.0, 2e4, states,
                                                  1e-10, 1e-12)
signal.signal(signal.SIGINT, signal.default_int_handler)
print("started", flush=True)
try:
    call()
    print(json.dumps({"ended": "returned"}))
except KeyboardInterrupt as error:
    print(json.dumps({"ended": "interrupted", "notes": getattr(error, "__notes__", [])}))
"""

# Each call's span for the stops (seconds after it started): well inside its length.
CALLS = (("run", 5.0), ("run_many", 5.0), ("limit_cycle", 1.0), ("free_cycle", 0.6),
         ("phase_response", 4.0))


def stop_once(work, after):
    process = subprocess.Popen([sys.executable, "-c", CHILD, work, ROOT], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        if process.stdout.readline() != "started\n":
            raise RuntimeError(process.stderr.read())
        time.sleep(after)
        process.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, err = process.communicate(timeout=120)
        took = time.monotonic() - sent
    finally:
        process.kill()
    report = json.loads(out)
    if report["ended"] != "interrupted":
        raise RuntimeError("%s was not interrupted: %s" % (work, err))
    engine = [float(note.split(" stopped ")[1].split(" ms")[0]) for note in report["notes"]
              if "engine's work stopped" in note]
    return took, engine


def main():
    stops = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    chosen = sys.argv[2:] or [work for work, _ in CALLS]
    random.seed(1)
    print("| call | stops | median | largest | the engine's largest |")
    print("|---|---|---|---|---|")
    for work, span in CALLS:
        if work not in chosen:
            continue
        latencies, engine = [], []
        for _ in range(stops):
            took, inside = stop_once(work, random.uniform(0.05, span))
            latencies.append(took)
            engine.extend(inside)
        print("| %s | %d | %.1f ms | %.1f ms | %s |" % (
            work, stops, statistics.median(latencies) * 1e3, max(latencies) * 1e3,
            "%.2f ms" % max(engine) if engine else "(no note: run_many notes its jobs)"))


if __name__ == "__main__":
    main()
