"""Phase markers and the free-running period: events on output codes located while a job
runs (zelquin.circadian says what they are)."""

import math
import typing

import numpy as np

from zelquin import _engine
from zelquin._job import _real, _whole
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
