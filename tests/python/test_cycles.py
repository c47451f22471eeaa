"""The cycles: limit_cycle gives the program's search, row for row; free_cycle and floquet
against the SciPy references of tests/fixtures/cycle_reference.txt (set A's free-running
period from the peak times of a long run, the multipliers from shooting); Cycle and Floquet
pickle; seeds and jobs that cannot be searched are refused, naming what is wrong."""

import os
import pickle

import numpy as np
import pytest

import zelquin
from conftest import (EXAMPLES, FIXTURES, column_text, copy_job, cycle_references, numbers,
                      run_program, set_a, table_text)


REFERENCES = cycle_references()


def set_d():
    job = os.path.join(FIXTURES, "model_jobs", "perturbed_d")
    return numbers(os.path.join(job, "Params.txt")), numbers(os.path.join(job, "States.txt"))


def seed_job(params, states, hours, light):
    """A host's seed run: ode45 at RelTol 1e-6, AbsTol 1e-9, MaxStep 1, Refine 1."""
    return zelquin.Job(params, states, hours, light=light, rtol=1e-6, atol=1e-9, max_step=1,
                       refine=1)


def last(result, hours):
    """The seed of the run's last `hours`."""
    keep = result.t >= result.t[-1] - hours
    return result.t[keep], result.data[keep]


def search_directory(scratch, settings=None):
    """The limit-cycle example: a day's run leaves the seed, then the search's inputs."""
    copy_job(os.path.join(EXAMPLES, "limit-cycle", "run"), scratch)
    run_program(scratch, "cycle", 24)
    copy_job(os.path.join(EXAMPLES, "limit-cycle", "search"), scratch)
    if settings is not None:
        with open(os.path.join(scratch, "Settings.txt"), "w") as f:
            f.write(settings)


@pytest.mark.parametrize("settings,outcome", [
    (None, "found"),
    ("solver=bvp4c\nNMax=1.5\n", "not found"),  # a count the solver refuses
    ("solver=bvp4c\nNMax=5000\nmaxMemoryMB=0.2\n", "not found"),  # the mesh does not fit
    ("solver=bvp4c\nNMax=5000\nmaxMemoryMB=0.02\n", None),  # nor does the seed: a failure
], ids=["found", "nmax-refused", "mesh-too-large", "seed-too-large"])
def test_the_search_gives_the_programs_rows_and_message(settings, outcome, scratch):
    search_directory(scratch, settings)
    job, seed, nmax = zelquin.read_search(scratch, "cycle", 24)
    if outcome is None:
        with pytest.raises(zelquin.JobError) as raised:
            zelquin.limit_cycle(job, seed, nmax)
    else:
        cycle = zelquin.limit_cycle(job, seed, nmax)
    theirs = run_program(scratch, "cycle", 24)
    if outcome is None:
        assert raised.value.message.encode() == theirs["ReturnMsg.txt"]
        return
    assert (cycle.outcome, cycle.message.encode()) == (outcome, theirs["ReturnMsg.txt"])
    assert column_text(cycle.t) == theirs["Time.txt"]
    assert table_text(cycle.y) == theirs["Data.txt"]
    assert cycle.period == pytest.approx(24)
    if outcome != "found":
        np.testing.assert_array_equal(cycle.y, seed[1])  # the seed given back


def test_a_seed_of_full_doubles_is_searched_as_the_program_searches_it(scratch):
    # The seed written with every digit (repr) is the same seed for the program.
    params, states = set_a()
    job = seed_job(params, [1] * 7 + [0, 0], 48, zelquin.light_dark(12, 12))
    seed = zelquin.run(job)
    cycle = zelquin.limit_cycle(job, seed, nmax=2000)
    args = zelquin.write_job(job, scratch, "cycle")
    files = {"Settings.txt": "solver=bvp4c\nNMax=2000\n",
             "Time.txt": "".join(repr(t) + "\n" for t in seed.t.tolist()),
             "Data.txt": "".join("\t".join(map(repr, row)) + "\n" for row in seed.data.tolist())}
    for name, text in files.items():
        with open(os.path.join(scratch, name), "w") as f:
            f.write(text)
    theirs = run_program(scratch, *args)
    assert cycle.outcome == "found"
    assert cycle.message.encode() == theirs["ReturnMsg.txt"]
    assert column_text(cycle.t) == theirs["Time.txt"]
    assert table_text(cycle.y) == theirs["Data.txt"]


def test_set_a_in_darkness_free_cycle_and_its_multiplier_at_one():
    reference = REFERENCES["free_a"]
    params, states = set_a()
    dark = seed_job(params, states, 240, zelquin.constant_light(0))
    seed = zelquin.run(dark)
    cycle = zelquin.free_cycle(dark, seed, 24, rtol=1e-8, atol=1e-11)
    assert cycle.outcome == "found", cycle.message
    assert abs(cycle.period / reference["period"][0] - 1) < 1e-6
    assert cycle.t[-1] - cycle.t[0] == pytest.approx(cycle.period, rel=1e-12)
    np.testing.assert_allclose(cycle.y[0], cycle.y[-1], rtol=1e-6, atol=1e-9)
    # A coarser solve is further from the reference.
    coarse = zelquin.free_cycle(dark, seed, 24, rtol=1e-4, atol=1e-7)
    assert abs(coarse.period - reference["period"][0]) > abs(cycle.period - reference["period"][0])

    floquet = zelquin.floquet(cycle)
    assert floquet.multipliers.dtype == complex
    assert np.all(np.diff(np.abs(floquet.multipliers)) <= 0)  # largest modulus first
    assert abs(floquet.multipliers[floquet.nearest_one] - 1) < 1e-6
    np.testing.assert_allclose(floquet.multipliers[:4], reference["multipliers"][:4], atol=1e-5)
    # The right eigenvector of the 1 is the flow's direction; the left one is scaled to it.
    assert abs(floquet.left @ floquet.right - 1) < 1e-9
    flow = cycle.y[1] - cycle.y[0]
    cosine = abs(floquet.right.real @ flow) / np.linalg.norm(flow)
    assert cosine == pytest.approx(1, abs=1e-3)


@pytest.mark.parametrize("days", [1, 2])
def test_set_d_forced_cycles_one_unstable_one_stable(days):
    reference = REFERENCES["forced_d_%d" % (24 * days)]
    params, states = set_d()
    light = zelquin.light_dark(12, 12)
    job = seed_job(params, states, 24 * 12, light)
    cycle = zelquin.limit_cycle(job, last(zelquin.run(job), 24 * days))
    assert cycle.outcome == "found", cycle.message
    assert cycle.period == 24 * days
    floquet = zelquin.floquet(cycle)
    dominant = floquet.multipliers[0]
    # The cycle is as accurate as the search's RelTol of 1e-3, and the multiplier with it.
    assert abs(dominant - reference["multipliers"][0]) < 1e-2
    if days == 1:
        assert dominant.real == pytest.approx(-1.13, abs=0.01)  # unstable
    else:
        assert abs(dominant) < 1
    # From the reference's own start, the integration alone meets the reference closely.
    exact = zelquin.floquet(zelquin.Cycle("found", "", np.array([0.0, 24.0 * days]),
                                          np.array([reference["start"]] * 2), 24.0 * days, job))
    np.testing.assert_allclose(exact.multipliers[:3], reference["multipliers"][:3], atol=1e-7)
    np.testing.assert_allclose(exact.end, reference["start"], atol=1e-7)


def test_cycle_and_floquet_pickle():
    params, states = set_a()
    job = seed_job(params, states, 48, zelquin.light_dark(12, 12))
    cycle = zelquin.limit_cycle(job, last(zelquin.run(job), 24))
    floquet = zelquin.floquet(cycle)
    for value in (cycle, floquet):
        copy = pickle.loads(pickle.dumps(value))
        for name in type(value).__slots__:
            a, b = getattr(value, name), getattr(copy, name)
            if isinstance(a, np.ndarray):
                np.testing.assert_array_equal(a, b)
            else:
                assert a == b, name
    assert zelquin.floquet(pickle.loads(pickle.dumps(cycle))).multipliers.tolist() == \
        floquet.multipliers.tolist()


def test_bad_seeds_and_jobs_are_refused_naming_them():
    params, states = set_a()
    dark = seed_job(params, states, 240, zelquin.constant_light(0))
    result = zelquin.run(dark)
    t, y = result.t, result.data
    final_only = zelquin.run_many([dark], keep="final")[0]
    for seed in [(t, y[:, :8]), (t, y[:, 0]), (t[:-1], y), (t[:, None], y), y, final_only,
                 (t, [["a"] * 9] * len(t))]:
        for call in (lambda s: zelquin.limit_cycle(dark, s),
                     lambda s: zelquin.free_cycle(dark, s, 24)):
            with pytest.raises(ValueError, match="seed"):
                call(seed)
    # A free cycle needs a model that does not change in time.
    for change, name in [(dict(light=zelquin.light_dark(12, 12)), "job.light"),
                         (dict(param_windows=[(26, 10, 20, 2.0, "f")]), "job.param_windows"),
                         (dict(state_steps=[(1, 12, 0.5, "f")]), "job.state_steps"),
                         (dict(light=None), "job.light")]:
        with pytest.raises(ValueError, match=name.replace(".", r"\.")):
            zelquin.free_cycle(dark.replace(**change), result, 24)
    # A light schedule of rows that hold one level is constant.
    steady = dark.replace(light=[(0, 0), (24, 0)])
    assert zelquin.free_cycle(steady, result, 24).outcome == "found"
    # The search's own refusals are its outcome or the program's failure.
    with pytest.raises(zelquin.JobError, match="less than the period's guess"):
        zelquin.free_cycle(dark.replace(hours=12), zelquin.run(dark.replace(hours=12)), 24)
    not_found = zelquin.free_cycle(dark.replace(max_memory_mb=0.05), result, 24)
    assert not_found.outcome == "not found"
    assert "needs more memory for its mesh than the run's limit of 0.05 MB" in not_found.message
    with pytest.raises(ValueError, match="cycle.outcome"):
        zelquin.floquet(not_found)
