"""Entrainment to a periodic light schedule: the phase of entrainment and the range of
periods the model follows (zelquin.circadian says what the markers are)."""

import math
import typing

import numpy as np

from zelquin._job import _real
from zelquin._run import _check_job
from zelquin._markers import _marked, _marked_many, _request, _tolerance, markers, period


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
