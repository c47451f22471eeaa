"""The circadian analyses against independent computations: set A's markers, period and
phase of entrainment against tight SciPy runs, its PRCs against the shifts of long SciPy
runs, and its infinitesimal phase response against central differences of such runs
(tests/fixtures/make_circadian_reference.py, stored in circadian_reference.txt)."""

import math
import os
import warnings

import numpy as np
import pytest

import zelquin
from conftest import FIXTURES, cycle_references, numbers

SET_A = os.path.join(FIXTURES, "model_equations", "set_a")
PARAMS = numbers(os.path.join(SET_A, "Params.txt"))
STATES = numbers(os.path.join(SET_A, "States.txt"))
RTOL = 1e-10


def reference():
    """case name -> {key: values}; marker lines are keyed (kind, code)."""
    cases, current = {}, None
    with open(os.path.join(FIXTURES, "circadian_reference.txt")) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "case":
                current = cases.setdefault(" ".join(words[1:]), {})
            elif words[0] in zelquin.KINDS:
                current[(words[0], int(words[1]))] = np.array([float(w) for w in words[3:]])
            elif words[0] == "state":
                current[("state", int(words[1]))] = np.array([float(w) for w in words[2:]])
            else:
                current[words[0]] = np.array([float(w) for w in words[1:]])
    return cases


REFERENCE = reference()


def cycle_start():
    """Set A's free cycle in darkness, as SciPy's shooting found it: (start, period)."""
    free = cycle_references()["free_a"]
    return free["start"], float(free["period"][0])


def dark_job(hours, states=STATES, rtol=RTOL):
    return zelquin.Job(PARAMS, states, hours, light=zelquin.constant_light(0), rtol=rtol,
                       atol=rtol * 1e-3)


def on_circle(a, b):
    """The distance of two phases in circadian hours, on the circle of 24."""
    return np.abs(np.remainder(np.asarray(a) - b + 12, 24) - 12)


# ode45's marker times are off by about RelTol hours over these runs (0.3 to 1.1 RelTol
# measured over 60 cycles at 1e-8 and 1e-10, as in the engine's event test); 5 RelTol is
# the bound. The reference is good to 1e-12 h (its header). A rate formed wrongly, a crossing
# taken off the continuous extension, or a marker lost or doubled moves them by orders more.
def test_markers_of_set_a_in_darkness_match_a_tight_scipy_run():
    job = dark_job(1440)
    for key in (("peak", 1), ("trough", 4), ("peak", 14)):
        times = zelquin.markers(job, key[1], key[0])
        expected = REFERENCE["markers_dark 1440"][key]
        assert len(times) == len(expected) == 60, key
        assert np.max(np.abs(times - expected)) < 5 * RTOL, key


def test_period_of_set_a_settles_to_its_free_cycle_and_says_when_it_drifts():
    expected = REFERENCE["markers_dark 1440"][("peak", 1)]
    start, cycle_period = cycle_start()

    period = zelquin.period(dark_job(1440))
    gaps = np.diff(expected)
    assert period.value == pytest.approx(gaps[-5:].mean(), abs=1e-8)
    assert period.drift == pytest.approx(gaps[-1] - gaps[-5], abs=1e-8)
    assert period.settled
    assert period.value == pytest.approx(cycle_period, abs=1e-6)
    assert "drifting" not in str(period)

    # 20 cycles: the periods still shrink by some 1e-3 h a cycle.
    early = zelquin.period(dark_job(480))
    gaps = np.diff(expected[expected < 480])
    assert early.value == pytest.approx(gaps[-5:].mean(), abs=1e-8)
    assert early.drift == pytest.approx(gaps[-1] - gaps[-5], abs=1e-8)
    assert not early.settled and early.drift < -1e-3
    assert "still drifting" in str(early)

    with pytest.raises(ValueError, match="run the job longer"):
        zelquin.period(dark_job(240))

    # The free cycle from a run's last day and a half, as the cross-check.
    seed_job = dark_job(36, states=start).replace(outputs=(1, 2, 3, 4, 5, 6, 7, 22, 26))
    seeded = zelquin.period(dark_job(1440), seed=zelquin.run(seed_job))
    assert seeded.cycle_period == pytest.approx(cycle_period, abs=1e-5)


def test_entrainment_of_set_a_under_light_dark_matches_scipy():
    job = zelquin.Job(PARAMS, STATES, 240, light=zelquin.light_dark(12, 12), rtol=RTOL,
                      atol=RTOL * 1e-3)
    peaks = REFERENCE["markers_light_dark 240"][("peak", 1)]
    entrainment = zelquin.entrainment(job)
    assert entrainment.entrained
    assert entrainment.period == 24
    assert np.max(np.abs(entrainment.psi_per_cycle - (peaks - 24 * np.arange(10)))) < 5 * RTOL
    assert entrainment.psi == pytest.approx(peaks[-1] - 216, abs=5 * RTOL)

    # A schedule that is not periodic has no phase of entrainment.
    with pytest.raises(ValueError, match="not periodic"):
        zelquin.entrainment(job.replace(light=zelquin.constant_light(1)))
    with pytest.raises(ValueError, match="not periodic"):
        zelquin.entrainment(job.replace(light=[(0, 1), (12, 0), (20, 1), (32, 0), (48, 1)]))


def test_entrainment_range_scales_the_schedule_and_finds_where_it_holds():
    job = zelquin.Job(PARAMS, STATES, 480, light=zelquin.light_dark(12, 12), rtol=1e-8,
                      atol=1e-11)
    periods = [20, 24, 30, 36, 38, 40]
    scan = zelquin.entrainment_range(job, periods=periods[::-1])
    assert list(scan.periods) == periods
    # Set A follows cycles of full light from 8 h to 36 h, but no longer ones.
    assert list(scan.entrained) == [True, True, True, True, False, False]
    assert scan.ranges == [(20, 36)] and scan.range == (20, 36)
    assert np.all(np.isnan(scan.psi[4:]))
    at24 = zelquin.entrainment(job)
    assert scan.psi[1] == pytest.approx(at24.psi, abs=1e-9)
    # At 20 h the schedule is 10 h of light and 10 of darkness.
    at20 = zelquin.entrainment(job.replace(light=zelquin.light_dark(10, 10)))
    assert scan.psi[0] == pytest.approx(at20.psi, abs=1e-9)


# The shifts of 1 h pulses of light 1e-4 (weak: type 1) and 1e-2 (strong: type 0) on the
# free cycle at CT 0, 3, ..., 21 agree with those of long SciPy runs, after which the markers
# no longer move, to 0.05 circadian hours on the circle (the strong pulse's shifts near +12
# and -12 included); the package's own error estimate stays below 0.01.
@pytest.mark.parametrize("light", [1e-4, 1e-2])
def test_prc_of_set_a_matches_long_runs(light):
    expected = REFERENCE["prc %g" % light]
    start, _ = cycle_start()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        prc = zelquin.prc(dark_job(168, states=start, rtol=1e-8), light=light, hours=1,
                          phases=8, settle=0)
    assert list(prc.phase) == list(expected["phase"])
    assert np.max(on_circle(prc.shift, expected["shift"])) < 0.05
    assert np.all((prc.shift > -12) & (prc.shift <= 12))
    assert prc.type == int(expected["type"][0])
    assert prc.error < 0.01
    assert prc.period == pytest.approx(expected["period"][0], abs=1e-6)
    assert np.allclose(prc.transition, np.remainder(prc.phase + prc.shift, 24))


def test_prc_of_a_run_that_has_not_settled_warns():
    job = dark_job(480, rtol=1e-6)
    with pytest.warns(UserWarning, match="has not settled before the first pulse"):
        prc = zelquin.prc(job, light=1e-2, phases=4)
    assert not prc.settled
    with pytest.raises(ValueError, match="constant light or darkness"):
        zelquin.prc(job.replace(light=zelquin.light_dark(12, 12)), light=1e-2)


# The infinitesimal phase response at CT 0, 6, 12 and 18 against central differences of long
# SciPy runs: moves of states 1 and 3 by 1e-4 of their values, and 1 h of light of +-1e-6 (the
# response to light averaged over that hour). The differences agree with themselves at twice
# the step to 4e-5 of the value (the reference's header), and ours with them to 1e-6 to 9e-5
# (measured); 1e-3 is the bound, and a Jacobian entry or a light slope wrong, or a response
# off in phase, is off by far more.
def test_iprc_of_set_a_matches_central_differences_of_long_runs():
    expected = REFERENCE["iprc"]
    start, cycle_period = cycle_start()
    job = dark_job(36, states=start, rtol=1e-8)
    seed = zelquin.run(job)
    cycle = zelquin.free_cycle(job, seed, cycle_period, rtol=1e-8, atol=1e-11)
    response = zelquin.iprc(cycle)
    assert response.period == pytest.approx(cycle_period, abs=1e-6)
    assert abs(response.multipliers[0] - 1) < 1e-6
    for k, phase in enumerate(expected["phase"]):
        for state in (1, 3):
            want = expected[("state", state)][k]
            got = np.interp(phase, response.phase, response.states[:, state - 1])
            assert got == pytest.approx(want, rel=1e-3), (phase, state)
        on = phase * cycle_period / 24
        hour = np.linspace(on, on + 1, 201)
        got = np.trapz(np.interp(hour, response.t, response.light), hour)
        assert got == pytest.approx(expected["light"][k], rel=1e-3), phase

    # The response's points count against the job's memory limit, as a run's rows do: a
    # limit that holds the run to the cycle's marker but not the response ends it with the
    # program's kind of message.
    small = zelquin.Cycle(cycle.outcome, cycle.message, cycle.t, cycle.y, cycle.period,
                          cycle.job.replace(max_memory_mb=0.5))
    with pytest.raises(zelquin.JobError, match="The phase response needs more memory for the "
                       "cycle's points than the run's limit of 0.5 MB leaves"):
        zelquin.iprc(small)


@pytest.mark.parametrize("call, message", [
    (lambda job: zelquin.markers(job, 31), "output code"),
    (lambda job: zelquin.markers(job, 1, "middle"), "kind must be one of"),
    (lambda job: zelquin.markers(job, 1, "rise"), "needs level="),
    (lambda job: zelquin.markers(job, 1, "peak", level=0.5), "takes no level"),
    (lambda job: zelquin.markers(job, 1, "fall", level=math.inf), "finite"),
    (lambda job: zelquin.period(job, settle=-1), "settle"),
    (lambda job: zelquin.period(job, tol=0), "tol"),
    (lambda job: zelquin.prc(job, light=1e-2, phases=0), "phases"),
    (lambda job: zelquin.prc(job, light=1e-2, hours=0), "hours"),
])
def test_bad_arguments_are_named(call, message):
    with pytest.raises(ValueError, match=message):
        call(dark_job(48))
