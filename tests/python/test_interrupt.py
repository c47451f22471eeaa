"""A KeyboardInterrupt (SIGINT, as Ctrl-C sends it) stops the engine's running work through
its cancellation flag, not once the work is done: run, run_many, the cycle searches and the
circadian analyses' phase response raise it with a note that the work was stopped, and leave
no thread of theirs running. Each case is a child interpreter running work of many seconds,
interrupted while it runs."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

import zelquin
from conftest import set_a


def long_run():
    """A run of about ten seconds (ode23t over three million hours), which would end on its
    memory limit of 250 MB."""
    params, states = set_a()
    job = zelquin.Job(params, states, 3e6, light=zelquin.light_dark(12, 12), solver="ode23t",
                      outputs=(1,), max_memory_mb=250)
    job.input_files()  # the texts of its 250,000 light switches made once, before the run
    return job


# What the interrupt's note says of each: the work was stopped, not waited for.
NOTES = {"run": "the engine's work stopped", "run_many": "2 running jobs stopped, 1 not started",
         "limit_cycle": "the engine's work stopped", "free_cycle": "the engine's work stopped",
         "phase_response": "the engine's work stopped"}


def prepared(work):
    """The call of the child's work, its inputs made."""
    params, states = set_a()
    if work == "run":
        job = long_run()
        return lambda: zelquin.run(job)
    if work == "run_many":
        jobs = [long_run()] * 3
        return lambda: zelquin.run_many(jobs, threads=2)
    if work == "limit_cycle":
        # A seed far off the cycle, over 60 days: seconds of continuation and refinement.
        job = zelquin.Job(params, [1] * 7 + [0, 0], 1440, light=zelquin.light_dark(12, 12),
                          rtol=1e-6, atol=1e-9, max_step=1, refine=1)
        seed = zelquin.run(job)
        return lambda: zelquin.limit_cycle(job, seed, nmax=100000)
    if work == "free_cycle":
        # Refinement towards a tolerance near rounding: a second or more, up to 300 MB.
        dark = zelquin.Job(params, states, 240, light=zelquin.constant_light(0), rtol=1e-6,
                           atol=1e-9, max_step=1, refine=1, max_memory_mb=300)
        seed = zelquin.run(dark)
        return lambda: zelquin.free_cycle(dark, seed, 24, rtol=1e-12, atol=1e-15, nmax=10**6)
    if work == "phase_response":
        # The response of the circadian analyses (zelquin.iprc, zelquin.prc) over 20,000 h
        # at RelTol 1e-10: seconds of the monodromy's integration, then the cycle's points
        # up to the memory limit.
        dark = zelquin.Job(params, states, 24, light=zelquin.constant_light(0),
                           max_memory_mb=300)
        files = dark.input_files("zq")
        return lambda: zelquin._engine.phase_response(files, "zq", dark.tmax, 0.0, 2e4, states,
                                                      1e-10, 1e-12)
    raise ValueError(work)


def threads():
    return len(os.listdir("/proc/self/task"))


def child(work):
    # The interpreter's own handler, also where this process was started with SIGINT ignored
    # (as a shell starts background jobs).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    call = prepared(work)
    before = threads()
    print("started", flush=True)
    try:
        call()
        report = {"ended": "returned"}
    except KeyboardInterrupt as error:
        report = {"ended": "KeyboardInterrupt", "notes": getattr(error, "__notes__", []),
                  "threads": threads(), "before": before}
    print(json.dumps(report), flush=True)


@pytest.mark.parametrize("work", ["run", "run_many", "limit_cycle", "free_cycle",
                                  "phase_response"])
def test_an_interrupt_stops_the_running_work(work):
    process = subprocess.Popen([sys.executable, __file__, work], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        assert process.stdout.readline() == "started\n", process.stderr.read()
        time.sleep(0.2)  # well inside the work
        process.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, err = process.communicate(timeout=120)
    finally:
        process.kill()
    print("%s: ended %.3f s after the interrupt" % (work, time.monotonic() - sent))
    report = json.loads(out)
    assert report["ended"] == "KeyboardInterrupt", err
    assert any(NOTES[work] in text for text in report["notes"]), report["notes"]
    assert report["threads"] == report["before"]


if __name__ == "__main__":
    child(sys.argv[1])
