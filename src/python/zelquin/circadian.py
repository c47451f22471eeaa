"""The analyses a circadian modeller runs the model for: phase markers, the free-running
period, entrainment to a light schedule, phase response curves (PRCs) and the infinitesimal
phase response.

Markers are events located by the integrators while a job runs, at full precision: a peak
of an output code is where its time derivative falls through 0 (formed from the model's
Jacobian where the code is not a state), a trough where it rises through 0, a rise or a fall
where the code crosses a level. A light switch that changes the sign is an event at the
switch.

Circadian time (CT), in this package: CT 0 is a marker (by default the peak of state 1),
and one free-running period is 24 circadian hours. Other conventions (CT 12 at activity
onset, ...) are this one shifted.
"""

import math
import numbers
import typing
import warnings

import numpy as np

from zelquin import _engine
from zelquin._job import STATE_CODES, Job, _real, _whole
from zelquin._run import MODEL, JobError, _check_job, _default_threads, _run_here

#: The kinds of marker: a peak or a trough of an output code, or its rise or fall through a
#: level.
KINDS = ("peak", "trough", "rise", "fall")


def _request(code, kind, level):
    """The engine's (code, kind, level) for a marker, checked."""
    code = _whole("code", code)
    if not 1 <= code <= 30:
        raise ValueError("code must be an output code, a whole number from 1 to 30, not %r"
                         % (code,))
    if kind not in KINDS:
        raise ValueError("kind must be one of %s, not %r" % (", ".join(KINDS), kind))
    if kind in ("rise", "fall"):
        if level is None:
            raise ValueError("a %s needs level=, the value the code crosses" % kind)
        level = _real("level", level)
        if not math.isfinite(level):
            raise ValueError("level must be a finite number, not %r" % (level,))
    elif level is not None:
        raise ValueError("a %s takes no level (level= is for \"rise\" and \"fall\")" % kind)
    return (float(code), kind, 0.0 if level is None else level)


def _marked(job, requests):
    """The job run with the events `requests`, keeping only its final state: the engine's
    (times, event indices, states at them) and the final state."""
    raw = _engine.run(job.input_files(MODEL), MODEL, job.tmax, True, requests)
    if isinstance(raw, str):
        raise JobError(raw)
    return raw[7], raw[5]


def _marked_many(jobs, requests, threads):
    """Jobs on the engine's pool, each with the same events: a (times, states, final state)
    per job, the times and states of the first event only."""
    outcomes = _run_here(jobs, threads or _default_threads(), "final", False,
                         [requests] * len(jobs))
    out = []
    for outcome in outcomes:
        if isinstance(outcome, JobError):
            raise outcome
        times, index, states = outcome.events
        first = index == 0
        out.append((times[first], states[first], outcome.final_state))
    return out


def markers(job, code, kind="peak", level=None):
    """The times (hours) of the markers of output code `code` in a run of `job`, in order.

    kind: "peak" or "trough" (where the code's time derivative falls or rises through 0),
    or "rise" or "fall" through `level` (required for those two). The markers are located
    on the integrators' continuous extension to full precision while the job runs; they
    change no row of its results. A peak at a light switch (a light-driven rate) is at the
    switch. A run that starts at a peak does not count that peak.
    """
    job = _check_job(job)
    found, _ = _marked(job, [_request(code, kind, level)])
    return found[0].copy()


class Period(typing.NamedTuple):
    """The free-running period of a run, from its markers (zelquin.period).

    - value: hours, the mean of the last five periods after `settle` cycles;
    - drift: the last of those five periods less the first (hours);
    - settled: whether |drift| is below the tolerance;
    - periods: every period of the run (the gaps between its markers), hours;
    - markers: the marker times;
    - cycle_period: the period of the free cycle found from the seed, when one was given
      (a cross-check: free_cycle's period is the limit the run's periods tend to).
    """

    value: float
    drift: float
    settled: bool
    periods: np.ndarray
    markers: np.ndarray
    cycle_period: typing.Optional[float] = None

    def __str__(self):
        text = "%.6f h" % self.value
        if not self.settled:
            text += " (still drifting: %+.2g h over the last five periods)" % self.drift
        if self.cycle_period is not None:
            text += ", free cycle %.6f h" % self.cycle_period
        return text


def _settle_count(settle):
    settle = _whole("settle", settle)
    if settle < 0:
        raise ValueError("settle must be 0 or more cycles, not %r" % (settle,))
    return settle


def _tolerance(name, tol):
    tol = _real(name, tol)
    if not tol > 0:
        raise ValueError("%s must be a positive number of hours, not %r" % (name, tol))
    return tol


def _period_of(times, settle, tol, what="the period"):
    periods = np.diff(times)
    if len(periods) < settle + 5:
        raise ValueError(
            "%s needs five periods after the first %d (settle=%d): %d markers, but the run "
            "has %d; run the job longer" % (what, settle, settle, settle + 6, len(times)))
    last = periods[-5:]
    drift = float(last[-1] - last[0])
    return float(last.mean()), drift, abs(drift) < tol, periods


def period(job, code=1, kind="peak", settle=10, tol=1e-4, *, level=None, seed=None):
    """The free-running period of `job` (constant light or darkness) from its markers: a
    Period with value (hours: the mean of the last five periods after the first `settle`
    cycles), drift (the change over those five), settled (|drift| < tol hours), and every
    period and marker of the run.

    A run whose period still drifts says so: settled is False, and str(period) gives the
    drift beside the value. Set A from its entrained state drifts from 27.8 h towards
    23.66 h for some thirty cycles in darkness: run it long (hours=1200).

    seed: a seed of the free cycle (a Result of the nine states, or (t, y)), for the
    cross-check: Period.cycle_period is then the period of free_cycle(job, seed, value) at
    RelTol 1e-8 (None when that search does not find the cycle).
    """
    job = _check_job(job)
    settle = _settle_count(settle)
    tol = _tolerance("tol", tol)
    found, _ = _marked(job, [_request(code, kind, level)])
    times = found[0]
    value, drift, settled, periods = _period_of(times, settle, tol)
    cycle_period = None
    if seed is not None:
        from zelquin import free_cycle
        cycle = free_cycle(job, seed, value, rtol=1e-8, atol=1e-11)
        cycle_period = float(cycle.period) if cycle.outcome == "found" else None
    return Period(value, drift, settled, periods, times.copy(), cycle_period)


# ---- Light schedules ----------------------------------------------------------------------

def _light_rows(job):
    if job.light is None or len(job.light) == 0:
        raise ValueError("the job has no light schedule")
    return np.asarray(job.light)[:, :2]


def _lights_on(rows):
    """The times at which the light rises: the first row when its light is above 0, then
    every row whose light is above the one before."""
    on = []
    if rows[0, 1] > 0:
        on.append(rows[0, 0])
    for k in range(1, len(rows)):
        if rows[k, 1] > rows[k - 1, 1]:
            on.append(rows[k, 0])
    return np.array(on)


def _schedule_period(rows):
    """The period of a periodic light schedule: the common gap between its lights-on."""
    on = _lights_on(rows)
    if len(on) < 2:
        raise ValueError("the light schedule is not periodic: it has %s" %
                         ("no rise of light" if len(on) == 0 else "a single lights-on"))
    gaps = np.diff(on)
    T = float(gaps[0])
    if np.max(np.abs(gaps - T)) > 1e-9 * T:
        raise ValueError("the light schedule is not periodic: its lights-on are %s h apart"
                         % ", ".join("%g" % g for g in sorted(set(np.round(gaps, 9)))))
    return T, on


def _constant_light(job):
    """The job's one light value; fails when the job is not free-running."""
    rows = _light_rows(job)
    if np.any(rows[:, 1] != rows[0, 1]):
        raise ValueError("a free-running job needs constant light or darkness, but its light "
                         "changes at %g h" % rows[np.argmax(rows[:, 1] != rows[0, 1]), 0])
    if job.param_windows:
        raise ValueError("a free-running job has no param_windows")
    if job.state_steps:
        raise ValueError("a free-running job has no state_steps")
    return float(rows[0, 1])


# ---- Entrainment --------------------------------------------------------------------------

class Entrainment(typing.NamedTuple):
    """How a run meets a periodic light schedule (zelquin.entrainment).

    - entrained: whether the last five cycles (gaps between markers) each last the
      schedule's period to within the tolerance;
    - period: the schedule's period, hours;
    - psi_per_cycle: for each cycle of the schedule, the first marker's time after that
      cycle's lights-on, hours in [0, period) (NaN for a cycle without a marker);
    - psi: the settled phase of entrainment, psi_per_cycle's last value (NaN when not
      entrained);
    - markers: the marker times;
    - lights_on: the lights-on time of each cycle of psi_per_cycle.
    """

    entrained: bool
    period: float
    psi_per_cycle: np.ndarray
    psi: float
    markers: np.ndarray
    lights_on: np.ndarray


def _entrainment_of(times, T, on, hours, tol):
    starts = on[0] + T * np.arange(int(math.floor((hours - on[0]) / T)) + 1)
    starts = starts[starts < hours]
    psi = np.full(len(starts), math.nan)
    for k, start in enumerate(starts):
        inside = times[(times >= start) & (times < start + T)]
        if len(inside):
            psi[k] = inside[0] - start
    gaps = np.diff(times)
    entrained = len(gaps) >= 5 and bool(np.all(np.abs(gaps[-5:] - T) < tol))
    settled = float(psi[~np.isnan(psi)][-1]) if entrained and np.any(~np.isnan(psi)) else math.nan
    return Entrainment(entrained, T, psi, settled, times.copy(), starts)


def entrainment(job, code=1, kind="peak", tol=1e-3, *, level=None):
    """Whether `job`, under its periodic light schedule, is entrained, and its phase of
    entrainment: an Entrainment with entrained (the last five gaps between markers each
    within `tol` hours of the schedule's period), period (the schedule's), psi_per_cycle
    (the marker's time after each cycle's lights-on, hours in [0, period)) and psi (the
    settled value).

    Lights-on is the first rise of light in each period of the schedule; the period is the
    gap between them, which must be the same throughout (light_dark(12, 12) gives 24).
    """
    job = _check_job(job)
    tol = _tolerance("tol", tol)
    T, on = _schedule_period(_light_rows(job))
    found, _ = _marked(job, [_request(code, kind, level)])
    return _entrainment_of(found[0], T, on, job.hours, tol)


def _scaled_schedule(job, T):
    """The job's light schedule with its period made T: the rows of its first period from
    lights-on, their times scaled by T / period, repeated up to the job's hours."""
    rows = _light_rows(job)
    T0, on = _schedule_period(rows)
    first = on[0]
    before = [tuple(r) for r in rows if r[0] < first]
    pattern = [(r[0] - first, r[1]) for r in rows if first <= r[0] < first + T0]
    scale = T / T0
    out = list(before)
    k = 0
    while first + k * T <= job.hours:
        for dt, value in pattern:
            t = first + k * T + dt * scale
            if t <= job.hours:
                out.append((t, value))
        k += 1
    return out


class EntrainmentRange(typing.NamedTuple):
    """A scan of the schedule's period (zelquin.entrainment_range).

    - periods: the periods scanned, ascending, hours;
    - entrained: whether the job was entrained at each;
    - psi: the phase of entrainment at each (NaN where not entrained);
    - ranges: the contiguous runs of entrained periods, as (shortest, longest) pairs;
    - range: the longest of those runs (None when none is entrained);
    - results: the Entrainment at each period.
    """

    periods: np.ndarray
    entrained: np.ndarray
    psi: np.ndarray
    ranges: list
    range: typing.Optional[tuple]
    results: list


def entrainment_range(job, periods, code=1, kind="peak", tol=1e-3, *, level=None,
                      threads=None):
    """The periods of the light schedule to which `job` entrains: the job's schedule with
    its period changed to each of `periods` (its light and dark parts scaled alike, so 12:12
    becomes 10.5:10.5 at 21 h), each a job of run_many on the engine's threads. An
    EntrainmentRange with the entrained periods, their phases of entrainment, and the
    ranges where they are contiguous.
    """
    job = _check_job(job)
    tol = _tolerance("tol", tol)
    periods = np.sort(np.array([_real("periods[%d]" % k, p) for k, p in enumerate(periods)]))
    if len(periods) == 0 or not np.all(periods > 0):
        raise ValueError("periods must be one or more positive numbers of hours")
    jobs = [job.replace(light=_scaled_schedule(job, T)) for T in periods]
    request = [_request(code, kind, level)]
    runs = _marked_many(jobs, request, threads)
    results = []
    for T, one, (times, _, _) in zip(periods, jobs, runs):
        _, on = _schedule_period(_light_rows(one))
        results.append(_entrainment_of(times, float(T), on, job.hours, tol))
    entrained = np.array([r.entrained for r in results])
    ranges = []
    k = 0
    while k < len(periods):
        if entrained[k]:
            j = k
            while j + 1 < len(periods) and entrained[j + 1]:
                j += 1
            ranges.append((float(periods[k]), float(periods[j])))
            k = j + 1
        else:
            k += 1
    longest = max(ranges, key=lambda r: r[1] - r[0]) if ranges else None
    return EntrainmentRange(periods, entrained, np.array([r.psi for r in results]), ranges,
                            longest, results)


# ---- The free cycle's phase response and isochrons ----------------------------------------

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
