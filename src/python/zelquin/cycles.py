"""Limit cycles of a job's model: the program's search over a seed (limit_cycle), the free
cycle of an autonomous job with its period unknown (free_cycle), and the Floquet multipliers
of either (floquet).

    result = zelquin.run(job)                       # a run that has settled near the cycle
    day = result.t >= result.t[-1] - 24
    cycle = zelquin.limit_cycle(job, (result.t[day], result.data[day]))
    print(cycle.outcome, cycle.period, zelquin.floquet(cycle).multipliers[:3])

A seed is the nine states (output codes 1 2 3 4 5 6 7 22 26, the Job's default outputs) at
increasing times: a Result of such a job, a Cycle, or a pair (t, y) of arrays, y one row per
time and a column per state.
"""

import math

import numpy as np

from zelquin import _engine
from zelquin._job import (DEFAULT_MAX_MEMORY_MB, MODEL_STATES, STATE_CODES, _real, _whole,
                          number_text)
from zelquin._run import MODEL, JobError, Result, _check_job, _Pickled

#: What a search can end with: the cycle, a solve that returned without meeting its
#: tolerance (the seed is given back), or no cycle (the seed is given back).
OUTCOMES = ("found", "not converged", "not found")


class Cycle(_Pickled):
    """A periodic solution of a job's model, or the seed given back by a search that did not
    find one:

    - outcome: "found", "not converged" or "not found";
    - message: for limit_cycle the program's ReturnMsg.txt text ("Limit cycle found
      successfully!", "BVS does not converge! Using seed instead.", "Limit cycle not found!
      Using seed instead."); for free_cycle why the cycle was not found, in the solver's
      words (empty when it was);
    - t: the times, one-dimensional, increasing, over one period (the mesh of the solve);
    - y: the nine states, a row per time (y[0] and y[-1] agree when found);
    - period: t[-1] - t[0]: the seed's range for a forced cycle, the period found for a free
      one (for a free cycle not found, the guess);
    - job: the Job whose model it is a cycle of;
    - stats: the work of a free cycle's solve (meshes, newton_iterations, evaluations,
      jacobians, max_residual) as a dict; None for limit_cycle.

    A Cycle is a seed for limit_cycle, free_cycle (a cycle from another job), and the input
    of floquet. It pickles.
    """

    __slots__ = ("outcome", "message", "t", "y", "period", "job", "stats")

    def __init__(self, outcome, message, t, y, period, job, stats=None):
        self.outcome = outcome
        self.message = message
        self.t = t
        self.y = y
        self.period = period
        self.job = job
        self.stats = stats

    @property
    def found(self):
        """Whether the search found the cycle (outcome "found")."""
        return self.outcome == "found"

    def __repr__(self):
        return "Cycle(%r, period=%r, %d points, message=%r)" % (
            self.outcome, self.period, len(self.t), self.message)


class Floquet(_Pickled):
    """The Floquet multipliers of a cycle and what belongs to them:

    - multipliers: the eigenvalues of the monodromy matrix, complex, largest modulus first
      (a cycle is stable when every one, but the 1 of a free cycle's shift along itself, lies
      inside the unit circle);
    - monodromy: the 9 x 9 matrix Phi(t0 + period) of Phi' = J(t, y(t)) Phi, Phi(t0) = I,
      along the cycle from its first state (t0 = cycle.t[0]);
    - nearest_one: the index in multipliers of the one nearest 1 (of a free cycle: the shift
      along the orbit);
    - right: its right eigenvector (M v = mu v, unit length, its largest entry real and
      positive); for a free cycle the direction of the flow at cycle.y[0];
    - left: its left eigenvector (w^T M = mu w^T, scaled so that w . right = 1): for a free
      cycle the adjoint's value at t0, from which a phase response starts;
    - end: the state the integration reached at t0 + period (how well the cycle closes);
    - stats: the integration's steps, failed_steps and evaluations, as a dict.

    It pickles.
    """

    __slots__ = ("multipliers", "monodromy", "nearest_one", "right", "left", "end", "stats")

    def __init__(self, multipliers, monodromy, nearest_one, right, left, end, stats):
        self.multipliers = multipliers
        self.monodromy = monodromy
        self.nearest_one = nearest_one
        self.right = right
        self.left = left
        self.end = end
        self.stats = stats

    def __repr__(self):
        return "Floquet(multipliers=%s)" % np.array2string(self.multipliers, precision=4)


def _seed(seed):
    """(t, y) of a seed as arrays of doubles, of the shapes of nine states at len(t) times;
    the numbers themselves are the search's to judge."""
    if isinstance(seed, Result):
        t, y = seed.t, seed.data
        if t is None or y is None:
            raise ValueError("seed is a Result without its tables (run_many(..., "
                             "keep=\"final\") keeps none): a seed needs t and data")
    elif isinstance(seed, Cycle):
        t, y = seed.t, seed.y
    elif isinstance(seed, tuple) and len(seed) == 2:
        t, y = seed
    else:
        raise ValueError("seed must be a Result of the nine states, a Cycle or a pair (t, y) of "
                         "arrays, not %s" % type(seed).__name__)
    try:
        t = np.ascontiguousarray(t, dtype=float)
        y = np.ascontiguousarray(y, dtype=float)
    except (TypeError, ValueError):
        raise ValueError("seed must hold numbers: times t and rows y of the nine states") from None
    if t.ndim != 1:
        raise ValueError("seed's times must be one-dimensional, not of shape %s" % (t.shape,))
    if y.ndim != 2 or y.shape[1] != MODEL_STATES:
        raise ValueError("seed's y must have nine columns, the states (output codes %s), one "
                         "row per time; not an array of shape %s"
                         % (" ".join(map(str, STATE_CODES)), y.shape))
    if y.shape[0] != t.shape[0]:
        raise ValueError("seed has %d times but %d rows of states" % (t.shape[0], y.shape[0]))
    return t, y


def _search_files(job, nmax):
    """The input files of the program's search for `job`: its model and schedules, the
    search's settings, and the nine states as the outputs (the seed's columns)."""
    files = dict(job.input_files(MODEL))
    settings = "solver=bvp4c\nNMax=%s\n" % nmax
    if job.max_memory_mb != DEFAULT_MAX_MEMORY_MB:
        settings += "maxMemoryMB=%s\n" % number_text(job.max_memory_mb)
    files["Settings.txt"] = settings
    files[MODEL + ".ops"] = " ".join(str(code) for code in STATE_CODES) + "\n"
    return files


def _nmax_text(nmax):
    """The NMax line's value: a number's text, or a text as read_search gives one that the
    program's search fails on (it is then "not found", as the program's would be)."""
    if isinstance(nmax, str):
        if any(c in nmax for c in "\r\n\0"):
            raise ValueError("nmax must be one line of text, not %r" % (nmax,))
        return nmax
    return number_text(_real("nmax", nmax))


def limit_cycle(job, seed, nmax=1000):
    """The program's limit-cycle search (solver bvp4c) over the seed's time range: a
    solution of `job`'s model whose end state equals its start state, found from the seed.

    - job: a zelquin.Job: its parameters, light and temperature schedules, parameter windows
      and max_memory_mb are the search's (its outputs and integrator settings play no part;
      state_steps the program refuses in a search, and so does this).
    - seed: the nine states over the range to search, typically the last period of a run of
      the job: a Result, a Cycle, or a pair (t, y) (see help(zelquin.cycles)). The range is
      the cycle's period: a 48 h pattern needs a seed of 48 h. A seed far off the cycle
      (the first day of a run from an arbitrary state) is continued from its start.
    - nmax: the most mesh points refinement may make (the setting NMax), a whole number as
      the program takes it (a number, or the text of an NMax line).

    Returns a Cycle with the program's outcome and ReturnMsg.txt text: its t and y are the
    rows the program writes to Time.txt and Data.txt for the same seed (written with "%f",
    byte for byte), the cycle when found, else the seed. A seed read from the program's
    files (read_search) gives the program's own cycle.

    A failure the program reports instead of searching (a job it refuses, a seed of no
    rows) raises JobError with its message; a seed of the wrong shape raises ValueError. A
    KeyboardInterrupt stops the search within a Newton iteration.
    """
    job = _check_job(job)
    t, y = _seed(seed)
    nmax = _nmax_text(nmax)
    raw = _engine.limit_cycle(_search_files(job, nmax), MODEL, job.tmax, t, y)
    if isinstance(raw, str):
        raise JobError(raw)
    times, states, message = raw
    outcome = "not found"
    for name, text in _engine.limit_cycle_messages.items():
        if text == message:
            outcome = name
    period = float(times[-1] - times[0]) if len(times) else math.nan
    return Cycle(outcome, message, times, states, period, job)


def _autonomous(job):
    """Refuses a job whose model changes in time, naming what changes it."""
    light = job.light
    if light is None:
        raise ValueError("job.light is None: the model needs a light value; constant_light(0) "
                         "is constant darkness")
    if len(light) > 1:
        changed = [k for k in range(1, len(light))
                   if light[k, 0] < light[k - 1, 0]
                   or not np.array_equal(light[k, 1:], light[0, 1:], equal_nan=True)]
        if changed:
            raise ValueError("job.light changes at %s h: a free cycle needs the light constant "
                             "in time (constant_light(level))" % number_text(light[changed[0], 0]))
    acting = [w for w in job.param_windows if w[1] < w[2] or w[1] > w[2]]  # not on == off
    if acting:
        raise ValueError("job.param_windows changes parameter %d at %s h: a free cycle needs "
                         "the parameters constant in time" % (acting[0][0],
                                                               number_text(acting[0][1])))
    if job.state_steps:
        raise ValueError("job.state_steps steps state %d at %s h: a free cycle is one of the "
                         "equations alone, with no steps of the states"
                         % (job.state_steps[0][0], number_text(job.state_steps[0][1])))


def free_cycle(job, seed, period, *, rtol=1e-3, atol=1e-6, nmax=1000):
    """The free cycle of `job`'s model under constant inputs, with its period unknown:
    bvp4c with the period as an unknown parameter (time scaled by the period onto [0, 1],
    the periodic conditions, and a phase condition: the Poincare section through the
    first state of the seed's last period, normal to the flow there).

    - job: a zelquin.Job whose model does not change in time: one light level
      (constant_light), no acting param_windows, no state_steps (ValueError naming what,
      otherwise). Its parameters and max_memory_mb are the search's.
    - seed: the nine states of a run that has come near the cycle (a Result, a Cycle or a
      pair (t, y)); its last `period` hours are the first guess.
    - period: a guess of the period, in hours, no longer than the seed.
    - rtol, atol: the tolerances of the collocation's residual, over one period.
    - nmax: the most mesh points refinement may make.

    Returns a Cycle: found, its t over one period from the start of the seed's last one,
    period the period found; otherwise the seed's last period and the guess, with the
    reason in message (a mesh too large for max_memory_mb says so). Failures of the job's
    inputs raise JobError with the program's message. A KeyboardInterrupt stops the search
    within a Newton iteration.
    """
    job = _check_job(job)
    _autonomous(job)
    t, y = _seed(seed)
    period = _real("period", period)
    rtol = _real("rtol", rtol)
    atol = _real("atol", atol)
    nmax = _whole("nmax", nmax)
    if nmax < 1:
        raise ValueError("nmax must be at least 1, not %d" % nmax)
    raw = _engine.free_cycle(job.input_files(MODEL), MODEL, job.tmax, t, y, period, rtol, atol,
                             nmax)
    if isinstance(raw, str):
        raise JobError(raw)
    outcome, message, times, states, found_period, stats = raw
    return Cycle(outcome, message, times, states, found_period, job, stats)


def floquet(cycle, *, rtol=1e-10, atol=1e-12):
    """The Floquet multipliers of a found Cycle: the variational equations integrated along
    the cycle over one period from its first state (cycle.t[0], cycle.y[0]), with the
    model's analytic Jacobian, across the light switches and window edges of cycle.job, to
    the monodromy matrix, and its eigenvalues.

    - rtol, atol: the integration's tolerances (atol for every component of the state and
      of the matrix).

    Returns a Floquet: multipliers (a complex array, largest modulus first), monodromy,
    nearest_one, and the right and left eigenvectors of the multiplier nearest 1 (see
    help(zelquin.Floquet)). A forced cycle is stable when all multipliers lie inside the
    unit circle; a free cycle has one multiplier at 1 (within the cycle's accuracy) and is
    stable when the others do. A cycle not found raises ValueError; failures raise JobError.
    A KeyboardInterrupt stops the integration within a step.
    """
    if not isinstance(cycle, Cycle):
        raise TypeError("cycle must be a zelquin.Cycle, not %s" % type(cycle).__name__)
    if cycle.outcome != "found":
        raise ValueError("cycle.outcome is %r: the multipliers are those of a found cycle"
                         % (cycle.outcome,))
    job = _check_job(cycle.job, "cycle.job")
    rtol = _real("rtol", rtol)
    atol = _real("atol", atol)
    raw = _engine.floquet(job.input_files(MODEL), MODEL, job.tmax, float(cycle.t[0]),
                          float(cycle.period), np.ascontiguousarray(cycle.y[0], dtype=float),
                          rtol, atol)
    if isinstance(raw, str):
        raise JobError(raw)
    return Floquet(raw["multipliers"], raw["monodromy"], raw["nearest_one"], raw["right"],
                   raw["left"], raw["end"], raw["stats"])


__all__ = ["OUTCOMES", "Cycle", "Floquet", "floquet", "free_cycle", "limit_cycle"]
