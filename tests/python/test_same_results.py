"""run() gives the program's rows: for the example jobs and every job of the result-digest
test, Result's arrays written with "%f" are the files the built program writes for the same
directory, byte for byte, and have the stored sizes and digests. A failed job's JobError is
the ReturnMsg.txt that the program writes."""

import math
import os

import numpy as np
import pytest

import zelquin
from conftest import (EXAMPLES, FIXTURES, RESULT_FILES, copy_job, result_files, run_program,
                      set_a)


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def digest_jobs():
    """(job directory, model, tmax) -> {file: (bytes, digest)} of result_digests.txt."""
    jobs = {}
    with open(os.path.join(FIXTURES, "result_digests.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            job, model, tmax, name, size, digest = line.split()
            jobs.setdefault((job, model, tmax), {})[name] = (int(size), digest)
    return jobs


DIGESTS = digest_jobs()
JOBS = sorted(set(DIGESTS) | {("examples/job", "example", "240"),
                              ("examples/perturbation", "pulse", "240"),
                              ("examples/limit-cycle/run", "cycle", "24")})


@pytest.mark.parametrize("directory,model,tmax", JOBS, ids=[job[0] for job in JOBS])
def test_the_arrays_are_the_programs_files(directory, model, tmax, scratch):
    source = os.path.join(os.path.dirname(EXAMPLES), directory)
    job = zelquin.read_job(source, model, tmax)
    ours = result_files(zelquin.run(job), job)

    copy_job(source, scratch)
    theirs = run_program(scratch, model, tmax)
    assert "ReturnMsg.txt" not in theirs
    for name in RESULT_FILES:
        assert (name in ours) == (name in theirs), name
        if name in ours:
            assert ours[name] == theirs[name], name
    for name, (size, digest) in DIGESTS.get((directory, model, tmax), {}).items():
        if name in RESULT_FILES:
            assert (len(ours[name]), "%016x" % fnv1a64(ours[name])) == (size, digest), name


def test_a_written_job_runs_as_run_does(scratch):
    """Everything a Job can carry at once: two light channels, a temperature schedule,
    parameter windows on two parameters and state steps, all 30 output codes, ode23."""
    params, states = set_a()
    job = zelquin.Job(params, states, 72, solver="ode23", rtol=1e-5, atol=1e-8,
                      light=[(t, (t // 12 + 1) % 2, 0.25 * t) for t in range(0, 73, 12)],
                      temperature=[(0, 20), (30, 22.5), (60, 21)],
                      outputs=range(1, 31),
                      param_windows=[(26, 30, 33, 1.5, "f"), (7, 50, 10, 0.3, "p"),
                                     (26, 31, 32, 0.1, "a")],
                      state_steps=[(1, 24, 2, "f"), (5, 48, 1e-3, "p")])
    args = zelquin.write_job(job, scratch)
    theirs = run_program(scratch, *args)
    ours = result_files(zelquin.run(job), job)
    assert sorted(ours) == ["Data.txt", "LD.txt", "ParamVals.txt", "Temp.txt", "Time.txt"]
    for name, text in ours.items():
        assert text == theirs[name], name


def test_full_precision_keeps_the_digits_six_decimals_lose():
    params, states = set_a()
    result = zelquin.run(zelquin.Job(params, states, 24, light=zelquin.light_dark(12, 12),
                                     rtol=1e-8, atol=1e-12))
    state4 = result.data[:, 3]
    assert state4.min() < 1e-5  # set A's state 4 at dawn, where "%f" keeps one digit
    assert np.all(state4 > 0)
    assert len(np.unique(state4)) == len(state4)


@pytest.mark.parametrize("change", [
    dict(states=[0.5] * 8),
    dict(light=None),
    dict(param_windows=[(99, 1, 2, 2.0, "f")]),
    dict(rtol=-1),
    dict(max_step=0),
    dict(hours=math.nan),
    dict(hours=0),
    dict(max_memory_mb=0.01),
    dict(outputs=[1, 2, 3], refine=math.inf),
], ids=lambda change: ",".join(change))
def test_a_failed_job_raises_the_programs_message(change, scratch):
    params, states = set_a()
    job = zelquin.Job(params, states, 48, light=zelquin.light_dark(12, 12)).replace(**change)
    with pytest.raises(zelquin.JobError) as raised:
        zelquin.run(job)
    theirs = run_program(scratch, *zelquin.write_job(job, scratch))
    assert raised.value.message.encode() == theirs["ReturnMsg.txt"]
    assert str(raised.value) == raised.value.message
