"""Phase response curves of light pulses and the infinitesimal phase response of a free
cycle, in circadian time (zelquin.circadian says what CT 0 is)."""

import math
import numbers
import typing
import warnings

import numpy as np

from zelquin import _engine
from zelquin._job import STATE_CODES, _real
from zelquin._run import MODEL, JobError, _check_job
from zelquin._entrainment import _constant_light
from zelquin._markers import _marked, _marked_many, _request, _settle_count, _tolerance, period


def _wrapped(x, period=24.0):
    """x wrapped into (-period / 2, period / 2]."""
    r = np.remainder(np.asarray(x, dtype=float) + period / 2, period) - period / 2
    r = np.where(r == -period / 2, period / 2, r)
    return r if r.ndim else float(r)


class _Track:
    """The free cycle over one period from a marker, with its phase response: cubic Hermite
    interpolants of the states and of the response's gradient z (hours of phase per unit of
    each state) at any time s in [0, period) after the marker."""

    def __init__(self, job, start, period, rtol, atol):
        raw = _engine.phase_response(job.input_files(MODEL), MODEL, job.tmax, 0.0, period,
                                     [float(v) for v in start], rtol, atol)
        if isinstance(raw, str):
            raise JobError(raw)
        self.t, self.y, self.z, self._dy, self._dz, self.light, self.multipliers, self.L = raw
        self.t = self.t - self.t[0]
        self.period = period

    def at(self, s):
        """(y, z) at the time s after the marker (taken modulo the period)."""
        s = float(np.remainder(s, self.period))
        k = int(np.clip(np.searchsorted(self.t, s, side="right") - 1, 0, len(self.t) - 2))
        a, b = self.t[k], self.t[k + 1]
        h = b - a
        u = (s - a) / h
        h00, h10 = 2 * u**3 - 3 * u**2 + 1, (u**3 - 2 * u**2 + u) * h
        h01, h11 = 3 * u**2 - 2 * u**3, (u**3 - u**2) * h
        y = h00 * self.y[k] + h10 * self._dy[k] + h01 * self.y[k + 1] + h11 * self._dy[k + 1]
        z = h00 * self.z[k] + h10 * self._dz[k] + h01 * self.z[k + 1] + h11 * self._dz[k + 1]
        return y, z

    def phase(self, x, guess):
        """The asymptotic phase of the state x near the cycle, as hours after the marker in
        [0, period): the time s on the cycle whose isochron's tangent plane holds x, found
        from the guess by s <- s + z(s) . (x - y(s)) (the first-order correction)."""
        s = float(guess)
        for _ in range(50):
            y, z = self.at(s)
            step = float(np.dot(z, x - y))
            s += step
            if abs(step) < 1e-12 * self.period:
                break
        return float(np.remainder(s, self.period))


def _cycle_start(cycle):
    """The first state of a found cycle (a Cycle of free_cycle) and its period."""
    outcome = getattr(cycle, "outcome", "found")
    if outcome != "found":
        raise ValueError("the cycle was not found (%s): %s"
                         % (outcome, getattr(cycle, "message", "")))
    y = np.asarray(cycle.y, dtype=float)
    start = y[0] if y.ndim == 2 else y
    if start.shape != (9,):
        raise ValueError("the cycle must hold the nine states at each time")
    period = float(cycle.period)
    if not (period > 0 and math.isfinite(period)):
        raise ValueError("the cycle's period must be a positive number, not %r" % (period,))
    return start, period


def _marker_on_cycle(job, start, period, request):
    """The state at the first marker of a run along the cycle from `start`."""
    one = job.replace(states=start, hours=2 * period, max_step=period / 10, outputs=(1,))
    found, _ = _marked(one, [request])
    times, _, states = found
    if len(times) == 0:
        raise ValueError("the cycle shows no marker (%s of code %d)" % (request[1], request[0]))
    return states[0]


def _track(job, cycle, request, rtol=1e-10, atol=1e-12):
    start, period = _cycle_start(cycle)
    return _Track(job, _marker_on_cycle(job, start, period, request), period, rtol, atol)


class IPRC(typing.NamedTuple):
    """The infinitesimal phase response of a free cycle (zelquin.iprc), at the points of the
    cycle from its marker (CT 0) over one period:

    - phase: circadian time, from 0 to 24;
    - t: hours after the marker;
    - y: the cycle's nine states at those times (a row each);
    - states: the phase's response to a unit change of each state, in circadian hours per
      unit (a row per time, a column per state; positive an advance);
    - light: the response to light added to the job's constant light, in circadian hours
      per unit of light for one hour (the response of a short pulse is about light * its
      hours * this);
    - period: the cycle's period, hours (24 circadian hours);
    - multipliers: the cycle's Floquet multipliers, largest modulus first (one is 1).
    """

    phase: np.ndarray
    t: np.ndarray
    y: np.ndarray
    states: np.ndarray
    light: np.ndarray
    period: float
    multipliers: np.ndarray


def iprc(cycle, code=1, kind="peak", *, level=None, rtol=1e-10, atol=1e-12):
    """The infinitesimal phase response curve of a free cycle (a found Cycle of free_cycle):
    the gradient of its asymptotic phase, which is the periodic solution of the adjoint
    equation z' = -J^T z scaled so that z . f = 1, started from the left Floquet vector of
    the multiplier 1 and integrated backward along the cycle with the model's analytic
    Jacobian, at RelTol `rtol`. CT 0 is the cycle's marker (the peak of code 1 by default);
    24 circadian hours are one period. Returns an IPRC: the response to each state
    (circadian hours per unit) and to light (circadian hours per unit of light for one
    hour), at the cycle's points.
    """
    request = _request(code, kind, level)
    job = _check_job(cycle.job)
    _constant_light(job)
    track = _track(job, cycle, request, rtol, atol)
    scale = 24 / track.period
    return IPRC(track.t * scale, track.t.copy(), track.y.copy(), track.z * scale,
                np.asarray(track.light) * scale, track.period, track.multipliers)


class PRC(typing.NamedTuple):
    """A phase response curve to pulses (zelquin.prc).

    - phase: the pulses' starts, circadian time (CT 0 is the free run's first marker after
      it settled; 24 circadian hours are the free period);
    - shift: the asymptotic phase shift of each, circadian hours in (-12, 12], negative a
      delay, positive an advance;
    - transition: the new phase against the old, (phase + shift) modulo 24;
    - type: 1 or 0, the winding number of the transition curve (type 1: weak resetting, the
      new phase goes once round as the old does; type 0: strong resetting);
    - period: the free cycle's period, hours;
    - light, hours: the pulse;
    - ct0: the time of CT 0 in the free run, hours; settled: whether the run had settled
      there;
    - error: how far the shifts could still be off, circadian hours: the largest change of a
      shift from its value taken five periods before the runs' end (the first-order
      isochron's error shrinks by a constant factor each period, so the change bounds it).
    """

    phase: np.ndarray
    shift: np.ndarray
    transition: np.ndarray
    type: int
    period: float
    light: float
    hours: float
    ct0: float
    settled: bool
    error: float


def _winding(phase, transition):
    """The winding number of the transition curve over the phases (a closed circle)."""
    new = np.concatenate([transition, [transition[0] + 24]])
    steps = _wrapped(np.diff(new))
    return int(round(float(np.sum(steps)) / 24))


def _phases(phases):
    if isinstance(phases, numbers.Integral) and not isinstance(phases, bool):
        if phases < 1:
            raise ValueError("phases must be at least 1, not %r" % (phases,))
        return 24.0 * np.arange(phases) / phases
    values = np.array([_real("phases[%d]" % k, p) for k, p in enumerate(phases)])
    if len(values) == 0 or np.any((values < 0) | (values >= 24)):
        raise ValueError("phases must be a count, or circadian times in [0, 24)")
    return values


def _settled_marker(times, settle, tol):
    """The index of the first marker that ends five periods (after the first `settle`) whose
    drift is below tol, and whether one does; else the last marker's."""
    periods = np.diff(times)
    if len(periods) < settle + 5:
        raise ValueError(
            "a PRC needs the free run settled: five periods after the first %d (settle=%d), "
            "%d markers, but the run has %d; run the job longer" %
            (settle, settle, settle + 6, len(times)))
    for j in range(settle + 5, len(times)):
        window = periods[j - 5:j]
        if abs(window[-1] - window[0]) < tol:
            return j, True, float(window.mean()), float(window[-1] - window[0])
    return len(times) - 1, False, float(periods[-5:].mean()), float(periods[-1] - periods[-5])


def prc(job, light, hours=1.0, phases=24, code=1, kind="peak", *, level=None, settle=10,
        tol=1e-4, after=20, cycle=None, threads=None):
    """The phase response curve of `job`'s free run (constant light or darkness) to pulses
    of `light` lasting `hours`.

    Circadian time, the package's convention: CT 0 is the job's first marker (code, kind)
    after the run has settled (the five periods after the first `settle` cycles that end
    there drift by less than `tol` hours), and one free period is 24 circadian hours. When
    no marker of the run is settled, CT 0 is its last one and a warning says so.

    The pulses start at `phases` evenly spread times from CT 0 (or at the circadian times
    given as a list), each a job of run_many started from the state at CT 0, beside one
    without a pulse, all running on to `after` free periods past the last pulse's end
    (PRC.error says how much that leaves, and a warning when it is above 0.01 h). The
    shift is the asymptotic phase of a pulsed run less that of the unpulsed one at that end,
    taken from the isochrons of the free cycle: the run's state x is near the cycle by
    then, and its phase is the time s on the cycle whose isochron's tangent plane holds x,
    s = s + z(s) . (x - y(s)) with z the cycle's phase response (see iprc). That converges
    where counting markers does not: set A's cycle in darkness pulls a pulsed run back
    slowly (a multiplier of 0.75 a cycle), so its markers still move tens of cycles later.

    cycle: the free cycle (a found Cycle of free_cycle); by default free_cycle is run from
    the state at CT 0 (RelTol 1e-8). Returns a PRC (phase, shift, transition, type, ...).
    """
    job = _check_job(job)
    base_light = _constant_light(job)
    light = _real("light", light)
    hours = _real("hours", hours)
    if not (math.isfinite(light) and hours > 0 and math.isfinite(hours)):
        raise ValueError("light must be a finite number and hours a positive number of hours")
    after = _real("after", after)
    if not after >= 1:
        raise ValueError("after must be at least one period, not %r" % (after,))
    settle = _settle_count(settle)
    tol = _tolerance("tol", tol)
    ct = _phases(phases)
    request = _request(code, kind, level)

    found, _ = _marked(job, [request])
    times, index, states = found
    times, states = times[index == 0], states[index == 0]
    j, settled, run_period, drift = _settled_marker(times, settle, tol)
    if not settled:
        warnings.warn(
            "the free run has not settled before the first pulse: its period still drifts by "
            "%.2g h over its last five cycles (tol=%g); CT 0 is its last marker, at %g h. Run "
            "the job longer." % (drift, tol, times[-1]), stacklevel=2)
    start = states[j]
    free = job.replace(states=start)
    if cycle is None:
        from zelquin import free_cycle
        seed_job = job.replace(states=start, hours=1.25 * run_period, outputs=STATE_CODES,
                               max_step=run_period / 10, rtol=1e-9, atol=1e-12)
        from zelquin._run import run
        seed = run(seed_job)
        cycle = free_cycle(free, (seed.t, seed.data), run_period, rtol=1e-8, atol=1e-11)
    track = _track(free, cycle, request)
    T = track.period
    _warn_far_from_cycle(start, track.y[0])

    ons = ct * T / 24
    end = float(ons[-1] + hours + after * T)
    jobs = [free.replace(hours=end, light=[(0.0, base_light)], outputs=(1,))]
    for on in ons:
        rows = [(0.0, light), (hours, base_light)] if on == 0 else \
            [(0.0, base_light), (on, light), (on + hours, base_light)]
        jobs.append(free.replace(hours=end, light=rows, outputs=(1,)))
    runs = _marked_many(jobs, [request], threads)
    # Each run's phase at its end, from its last state, and again from its state at the
    # marker about five periods earlier, carried on to the end.
    late, early = [], []
    for marks, marked, final in runs:
        late.append(track.phase(final, end - marks[-1] if len(marks) else end))
        k = int(np.searchsorted(marks, end - 5 * T)) if len(marks) else 0
        if len(marks) and k < len(marks) - 1:
            early.append(track.phase(marked[k], 0.0) + end - marks[k])
        else:
            early.append(late[-1])
    shift = _wrapped((np.array(late[1:]) - late[0]) * 24 / T)
    shift_early = _wrapped((np.array(early[1:]) - early[0]) * 24 / T)
    error = float(np.max(np.abs(_wrapped(shift - shift_early))))
    transition = np.remainder(ct + shift, 24)
    if error > 0.01:
        warnings.warn(
            "the pulsed runs are not yet near the cycle: their shifts still change by %.2g "
            "circadian hours over their last five periods; raise after= (now %g)" % (error, after),
            stacklevel=2)
    return PRC(ct, shift, transition, _winding(ct, transition), T, light, hours,
               float(times[j]), settled, error)


def _warn_far_from_cycle(state, on_cycle):
    """Warns when the state at CT 0 is far (1 %) from the cycle's at its marker in a state."""
    state = np.asarray(state, dtype=float)
    scale = np.maximum(np.abs(on_cycle), 1e-12)
    off = np.abs(state - on_cycle) / scale
    k = int(np.argmax(off))
    if off[k] > 0.01:
        warnings.warn(
            "the free run is still far from its cycle at CT 0: state %d is %.6g there, %.6g "
            "on the free cycle; the response to light depends on it. Start the job on the "
            "cycle (states=cycle.y[0]) or run it longer." % (k + 1, state[k], on_cycle[k]),
            stacklevel=3)
