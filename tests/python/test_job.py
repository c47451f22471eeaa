"""A Job holds what the texts of a job directory can carry: bad arguments are refused with a
ValueError that names them, what the program accepts is accepted, left-out settings take
the one number the job is written with, and jobs, results and failures pickle."""

import math
import os
import pickle

import numpy as np
import pytest

import zelquin
from conftest import EXAMPLES, numbers, set_a

PARAMS, STATES = set_a()


def job(**changes):
    return zelquin.Job(PARAMS, STATES, 48, light=zelquin.light_dark(12, 12)).replace(**changes)


@pytest.mark.parametrize("change,named", [
    (dict(params=[PARAMS]), "params"),
    (dict(states=np.ones((3, 3))), "states"),
    (dict(states=5.0), "states"),
    (dict(params=PARAMS[:4] + [math.nan] + PARAMS[5:]), r"params\[4\]"),
    (dict(states=STATES[:8] + [math.nan]), r"states\[8\]"),
    (dict(params=["a"] * 34), "params"),
    (dict(solver="ODE45"), "solver"),
    (dict(solver="bvp4c"), "solver"),
    (dict(solver=45), "solver"),
    (dict(light=[0, 1, 12, 0]), "light"),
    (dict(light=[[0, 1], [12]]), "light"),
    (dict(temperature=[(0, 20, 1)]), "temperature"),
    (dict(param_windows=[(26, 1, 2, 1.5)]), r"param_windows\[0\]"),
    (dict(param_windows=[(26, 1, 2, 1.5, "f"), (26.5, 1, 2, 1.5, "f")]),
     r"param_windows\[1\]\[0\]"),
    (dict(param_windows=[(26, 1, 2, 1.5, "ff")]), r"param_windows\[0\]\[4\]"),
    (dict(param_windows=[(26, 1, 2, 1.5, " ")]), r"param_windows\[0\]\[4\]"),
    (dict(param_windows=[(26, "1", 2, 1.5, "f")]), r"param_windows\[0\]\[1\]"),
    (dict(state_steps=[(1, 24, 2, "f", 0)]), r"state_steps\[0\]"),
    (dict(outputs=[1, 2.5]), r"outputs\[1\]"),
    (dict(outputs="1 2 3"), "outputs"),
    (dict(rtol="1e-3"), "rtol"),
    (dict(hours=None), "hours"),
    (dict(max_memory_mb=[1]), "max_memory_mb"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_bad_arguments_are_refused_by_name(change, named):
    with pytest.raises(ValueError, match="^" + named):
        job(**change)


def test_what_the_program_accepts_is_accepted():
    # Parameters beyond the 34th and their NaN, times-only and several-channel light, an
    # empty schedule, codes the model does not know, any type letter: the run decides.
    params = PARAMS + [math.nan, 7]
    assert len(zelquin.run(job(params=params)).t) > 0
    result = zelquin.run(job(light=[(0, 1, 3), (12, 0, 4)], outputs=[3, 0, 31, 3]))
    assert result.light.shape[1] == 2
    assert np.all(result.data[:, 1:3] == 0) and np.all(result.data[:, 0] == result.data[:, 3])
    with pytest.raises(zelquin.JobError):
        zelquin.run(job(light=[(0,), (12,)]))
    with pytest.raises(zelquin.JobError):
        zelquin.run(job(light=[]))
    assert zelquin.run(job(param_windows=[(26, 1, 2, 1.5, "Q")])).params.shape[1] == 1


def test_left_out_settings_take_one_number_for_the_whole_job():
    for solver, refine in (("ode45", 4), ("ode23", 1), ("ode15s", 1)):
        j = zelquin.Job(PARAMS, STATES, 240, solver=solver)
        assert (j.max_step, j.refine) == (24, refine)
        assert "maxStep=24\n" in j.input_files()["Settings.txt"]
        assert "refine=%d\n" % refine in j.input_files()["Settings.txt"]
    assert zelquin.Job(PARAMS, STATES, -30).max_step == 3
    assert "maxMemoryMB" not in job().input_files()["Settings.txt"]
    assert "maxMemoryMB=100\n" in job(max_memory_mb=100).input_files()["Settings.txt"]


def test_light_dark_writes_the_examples_schedule():
    j = zelquin.Job(PARAMS, STATES, 240, light=zelquin.light_dark(12, 12))
    assert j.light.tolist() == np.reshape(numbers(os.path.join(EXAMPLES, "job", "LD.txt")),
                                          (-1, 2)).tolist()
    assert zelquin.light_dark(16, 8).rows(50).tolist() == [
        [0, 1], [16, 0], [24, 1], [40, 0], [48, 1]]
    assert zelquin.light_dark(12, 12, level=0.5).rows(5).tolist() == [[0, 0.5]]
    assert zelquin.constant_light(0) == [(0.0, 0.0)]
    with pytest.raises(ValueError, match="light_hours"):
        zelquin.light_dark(0, 12)


def test_jobs_are_values():
    a = job(param_windows=[(26, 1, 2, 1.5, "f")], temperature=[(0, 20)])
    assert a == pickle.loads(pickle.dumps(a))
    assert a != a.replace(rtol=1e-4)
    assert a.replace(rtol=1e-4).replace(rtol=1e-3) == a
    with pytest.raises(ValueError):
        a.params[0] = 1.0
    with pytest.raises(TypeError, match="tolerance"):
        a.replace(tolerance=1)
    copy = pickle.loads(pickle.dumps(a))
    with pytest.raises(ValueError):
        copy.params[0] = 1.0


def test_results_and_failures_pickle():
    result = zelquin.run(job())
    again = pickle.loads(pickle.dumps(result))
    for name in zelquin.Result.__slots__:
        assert np.array_equal(getattr(again, name), getattr(result, name), equal_nan=True) \
            if isinstance(getattr(result, name), np.ndarray) else \
            getattr(again, name) == getattr(result, name)
    error = pickle.loads(pickle.dumps(zelquin.JobError("a\0b %s")))
    assert isinstance(error, zelquin.JobError) and error.message == "a\0b %s"
