"""Job directories: write_job writes what read_job reads back as the same job, to the last
bit; read_job and read_search read with the program's readers (its messages when they
refuse) and delete nothing; write_job keeps an earlier job's files unless told."""

import os

import numpy as np
import pytest

import zelquin
from conftest import EXAMPLES, copy_job, numbers, run_program, set_a

PARAMS, STATES = set_a()


def listing(directory):
    return {name: open(os.path.join(directory, name), "rb").read()
            for name in sorted(os.listdir(directory))}


def test_a_written_job_reads_back_as_the_same_job(scratch):
    rng = np.random.default_rng(7)
    job = zelquin.Job(np.array(PARAMS) * (1 + 1e-9 * rng.standard_normal(34)),
                      np.array(STATES) * (1 + 1e-9 * rng.standard_normal(9)), 100.0 / 3,
                      solver="ode113", rtol=1 / 3e5, atol=np.pi * 1e-9, max_step=0.1,
                      refine=3, outputs=(9, 1, 21, 1),
                      light=[(0, 1 / 3), (11.1, -0.0), (23.9, 2.5e-300)],
                      temperature=[(0, 19.99), (5e-324, 1e300)],
                      param_windows=[(26, 1 / 7, 2 / 7, 1.1, "a"), (3, 40, 30, -1e-7, "+")],
                      state_steps=[(2, 10.5, 0.9, "f"), (9, 10.5, 1e-12, "x")],
                      max_memory_mb=123.25)
    args = zelquin.write_job(job, scratch, model="m2")
    assert args == ["m2", zelquin.Job(PARAMS, STATES, 100.0 / 3).tmax]
    written = listing(scratch)
    assert sorted(written) == ["LD.txt", "Params.txt", "Settings.txt", "States.txt", "Temp.txt",
                               "m2.ops", "m2.pmpt", "m2.stpt"]
    again = zelquin.read_job(scratch, "m2", args[1])
    assert again == job
    assert np.signbit(again.light[1, 1])
    assert listing(scratch) == written


def test_read_job_refuses_as_the_program_does(scratch):
    broken = os.path.join(scratch, "broken")
    for name, text in (("Settings.txt", "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\n"),
                       ("example.ops", "1 2 3.5\n")):
        copy_job(os.path.join(EXAMPLES, "job"), broken)
        with open(os.path.join(broken, name), "w") as f:
            f.write(text)
        before = listing(broken)
        with pytest.raises(zelquin.JobError) as raised:
            zelquin.read_job(broken, "example", 240)
        assert listing(broken) == before
        theirs = run_program(broken, "example", "240")
        assert raised.value.message.encode() == theirs["ReturnMsg.txt"]


def test_write_job_keeps_an_earlier_jobs_files_unless_told(scratch):
    job = zelquin.Job(PARAMS, STATES, 48, light=zelquin.light_dark(12, 12))
    perturbed = job.replace(param_windows=[(26, 10, 20, 2, "f")], temperature=[(0, 20)])
    zelquin.write_job(perturbed, scratch)
    with pytest.raises(FileExistsError, match="Params.txt"):
        zelquin.write_job(job, scratch)
    run_program(scratch, "zq", "48")
    with pytest.raises(FileExistsError, match="Time.txt"):
        zelquin.write_job(job, scratch)
    with open(os.path.join(scratch, "ReturnMsg.txt"), "w") as f:
        f.write("an earlier failure")
    zelquin.write_job(job, scratch, overwrite=True)
    assert sorted(os.listdir(scratch)) == ["LD.txt", "Params.txt", "Settings.txt", "States.txt",
                                           "zq.ops"]
    theirs = run_program(scratch, "zq", "48")
    assert "ParamVals.txt" not in theirs and "ReturnMsg.txt" not in theirs
    with pytest.raises(ValueError, match="model"):
        zelquin.write_job(job, scratch, model="a/b", overwrite=True)


def test_read_search_gives_the_job_the_seed_and_nmax(scratch):
    copy_job(os.path.join(EXAMPLES, "limit-cycle", "run"), scratch)
    run_program(scratch, "cycle", "24")
    copy_job(os.path.join(EXAMPLES, "limit-cycle", "search"), scratch)
    before = listing(scratch)
    job, (t, y), nmax = zelquin.read_search(scratch, "cycle", "24")
    assert listing(scratch) == before
    assert nmax == 5000
    assert t.tolist() == numbers(os.path.join(scratch, "Time.txt"))
    assert y.shape == (len(t), 9)
    assert y.ravel().tolist() == numbers(os.path.join(scratch, "Data.txt"))
    search = os.path.join(EXAMPLES, "limit-cycle", "search")
    assert job == zelquin.Job(numbers(os.path.join(search, "Params.txt")),
                              numbers(os.path.join(search, "States.txt")), 24,
                              light=[(0, 1), (12, 0), (24, 1)])

    os.remove(os.path.join(scratch, "Data.txt"))
    with pytest.raises(zelquin.JobError) as raised:
        zelquin.read_search(scratch, "cycle", "24")
    theirs = run_program(scratch, "cycle", "24")
    assert raised.value.message.encode() == theirs["ReturnMsg.txt"]
