"""Running jobs: one in this thread, many on the engine's pool of threads or on any
concurrent.futures executor."""

import math
import os
import sys
import typing

from zelquin import _engine
from zelquin._job import Job

# The model name of the in-memory directory a job runs in; the program's messages name its
# files (".pmpt", ".stpt") by it, as they would for a directory that write_job wrote.
MODEL = "zq"


class JobError(Exception):
    """A job that failed. str(error) and error.message are the text the program writes to
    "ReturnMsg.txt" for the same job, exactly."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message

    def __str__(self):
        return self.message


class _Pickled:
    """A value held in named slots, which pickles as the tuple of their values (so that
    process pools and Dask carry it)."""

    __slots__ = ()

    def __getstate__(self):
        return tuple(getattr(self, name) for name in self.__slots__)

    def __setstate__(self, state):
        for name, value in zip(self.__slots__, state):
            setattr(self, name, value)


class Stats(typing.NamedTuple):
    """The work of a run's solver calls, over all its spans."""

    steps: int
    failed_steps: int
    evaluations: int
    jacobians: int


class Result(_Pickled):
    """What a completed job gives, at full precision (doubles), the rows being the rows of the
    program's result files:

    - t: the times (Time.txt), one-dimensional;
    - data: a row per time, a column per output code of the job (Data.txt);
    - light: the light value(s) in force at each row (LD.txt), one column per channel, or
      None when the job had no light channel;
    - temperature: the temperature at each row (Temp.txt), or None without a schedule;
    - params: the values of the perturbed parameters at each row, one column per parameter
      number of the job's param_windows in ascending order (ParamVals.txt), or None;
    - final_state: the state at the end of the last span (before any state step due exactly
      at the end), to start the next stage from;
    - stats: Stats(steps, failed_steps, evaluations, jacobians);
    - events: the events on outputs located while the job ran, as (times, event indices,
      states at them), when the caller asked for some (zelquin.markers does); else None.

    Written with "%f" (a tab after each value, a line end after each row; Time.txt and
    Temp.txt one value a line) these arrays are the program's result files byte for byte.
    With run_many(..., keep="final") only final_state and stats are kept; the rest is None.
    """

    __slots__ = ("t", "data", "light", "temperature", "params", "final_state", "stats", "events")

    def __init__(self, t, data, light, temperature, params, final_state, stats, events=None):
        self.t = t
        self.data = data
        self.light = light
        self.temperature = temperature
        self.params = params
        self.final_state = final_state
        self.stats = stats
        self.events = events

    @classmethod
    def _from_engine(cls, raw, events=False):
        t, data, light, temperature, params, final_state, stats, found = raw
        return cls(t, data, light, temperature, params, final_state, Stats(*stats),
                   found if events else None)

    def __repr__(self):
        def shape(a):
            return "None" if a is None else "x".join(str(n) for n in a.shape)
        return "Result(t %s, data %s, light %s, temperature %s, params %s, final_state %s, %r)" % (
            shape(self.t), shape(self.data), shape(self.light), shape(self.temperature),
            shape(self.params), shape(self.final_state), self.stats)


def _check_job(job, name="job"):
    if not isinstance(job, Job):
        raise TypeError("%s must be a zelquin.Job, not %s" % (name, type(job).__name__))
    return job


def run(job):
    """Runs `job` (a zelquin.Job) in this process and returns its Result.

    The run is the program's own: the job's input files are handed, as the texts the program
    reads (numbers written so that they read back as the same doubles), to the program's
    readers, solvers and sampler in memory, and the result tables are taken at full precision
    instead of being written with six decimals. So the rows are the program's rows: written
    with "%f", Result's arrays are the files the program writes for write_job(job, dir).

    A failed job raises JobError, whose text is exactly what the program writes to
    ReturnMsg.txt for it. The run releases the GIL, so other Python threads go on meanwhile
    (and run() may be called from several threads at once; run_many does that for you).
    It runs on a thread of the engine while the calling thread waits for it and lets the
    interpreter handle its signals: a KeyboardInterrupt (Ctrl-C) stops the run within a step
    and is raised, with no thread left running. No signal handler is installed.

    Result: t (times), data (a row per time, a column per output code), light, temperature
    and params (the sampled schedules and perturbed parameters, None where the job had
    none), final_state (the state at the end) and stats (steps, failed_steps, evaluations,
    jacobians). See help(zelquin.Result), and help(zelquin.Job) for the job's fields.
    """
    job = _check_job(job)
    raw = _engine.run(job.input_files(MODEL), MODEL, job.tmax)
    if isinstance(raw, str):
        raise JobError(raw)
    return Result._from_engine(raw)


class _Raised:
    """An exception of a keep callable, carried from the worker to the caller."""

    __slots__ = ("error",)

    def __init__(self, error):
        self.error = error


def _kept_by(keep, events):
    def kept(raw):
        try:
            return keep(Result._from_engine(raw, events))
        except BaseException as error:  # raised in the caller, after the batch
            return _Raised(error)
    return kept


def _outcome(kind, value, events):
    if kind == "results":
        return Result._from_engine(value, events)  # with keep="final" the engine kept no tables
    if kind == "kept":
        return value
    if kind == "failure":
        return JobError(value)
    # "not run" or "stopped": only after a cancel, which raises before outcomes are made.
    raise RuntimeError("the batch ended before the job had run")


def _default_threads():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _progress(total, show):
    """A tqdm bar on a terminal, when tqdm is there; else nothing."""
    if not show or total == 0:
        return None
    try:
        import tqdm
    except ImportError:
        return None
    return tqdm.tqdm(total=total, unit="job", file=sys.stderr)


def _run_here(jobs, threads, keep, show_progress, events=None):
    """The jobs on the engine's pool; `events`, when given, lists the events on outputs to
    locate in each job ((code, kind, level) triples), which its Result then holds."""
    kept = _kept_by(keep, events is not None) if callable(keep) else None
    batch = _engine.Batch([(job.input_files(MODEL), MODEL, job.tmax) for job in jobs], threads,
                          keep == "final", kept, events or [])
    bar = _progress(len(jobs), show_progress)
    shown = 0
    try:
        while not batch.wait(0.05):  # the interrupt is seen between waits
            if bar is not None:
                done = batch.done()
                bar.update(done - shown)
                shown = done
    except BaseException as error:
        # No job starts after an interrupt, and those running stop within a step.
        batch.cancel()
        batch.wait(-1)
        if batch.stopped() or batch.done() < len(jobs):
            error.add_note("zelquin.run_many: %d running jobs stopped, %d not started"
                           % (batch.stopped(), len(jobs) - batch.done()))
        raise
    finally:
        if bar is not None:
            bar.update(batch.done() - shown)
            bar.close()
    return [_outcome(kind, value, events is not None) for kind, value in batch.outcomes()]


def run_chunk(jobs, keep="all"):
    """Runs `jobs` on one thread and returns their outcomes in order: a Result, what `keep`
    returned, or the JobError of a failed job. What run_many(executor=...) submits for each
    share of the jobs."""
    return _run_here(jobs, 1, keep, False)


def _run_on(executor, jobs, keep, show_progress):
    import concurrent.futures
    # Shares of about a hundredth of the jobs: few enough tasks for a cluster's scheduler,
    # enough to spread over its workers and to show progress.
    size = max(1, math.ceil(len(jobs) / 100))
    shares = [jobs[k:k + size] for k in range(0, len(jobs), size)]
    futures = {executor.submit(run_chunk, share, keep): k for k, share in enumerate(shares)}
    outcomes = [None] * len(shares)
    bar = _progress(len(jobs), show_progress)
    try:
        for future in concurrent.futures.as_completed(futures):
            k = futures[future]
            outcomes[k] = future.result()
            if bar is not None:
                bar.update(len(shares[k]))
    except BaseException:
        for future in futures:
            future.cancel()
        raise
    finally:
        if bar is not None:
            bar.close()
    return [outcome for share in outcomes for outcome in share]


def run_many(jobs, threads=None, keep="all", errors="raise", executor=None):
    """Runs many jobs and returns their outcomes in the order of `jobs`.

    - jobs: an iterable of zelquin.Job.
    - threads: the engine's threads (default: one per core this process may use). The jobs
      run on a pool of threads inside the extension, without the GIL; each job has its own
      run state, so two jobs on two threads give their own results and messages.
    - keep: "all" (a Result per job), "final" (Results holding only final_state and stats,
      so a scan of 10,000 jobs holds only what it needs), or a callable, called with each
      completed job's Result on the worker (under the GIL, one at a time) and whose return
      value is kept instead. Failed jobs are not handed to it.
    - errors: "raise" runs every job, then raises the JobError of the first that failed (its
      note says which); "return" puts each failed job's JobError in its slot instead. An
      exception raised by a keep callable is raised after the batch either way.
    - executor: any concurrent.futures.Executor (a ProcessPoolExecutor, an mpi4py.futures
      pool, a Dask client's get_executor()) to run the jobs there instead, in shares of about
      a hundredth of them, each share on one thread of a worker (so `threads` is not used).
      The workers must import zelquin; a keep callable must then pickle (a module-level
      function, not a lambda).

    A progress bar shows on a terminal when tqdm is installed. A KeyboardInterrupt (Ctrl-C)
    starts no further job, stops the running ones within a step, and is raised once their
    threads have ended (with an executor: the shares not yet started are cancelled).
    """
    jobs = list(jobs)
    for k, job in enumerate(jobs):
        _check_job(job, "jobs[%d]" % k)
    if not (keep in ("all", "final") or callable(keep)):
        raise ValueError("keep must be \"all\", \"final\" or a callable, not %r" % (keep,))
    if errors not in ("raise", "return"):
        raise ValueError("errors must be \"raise\" or \"return\", not %r" % (errors,))
    if threads is None:
        threads = _default_threads()
    elif isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError("threads must be a whole number of at least 1, not %r" % (threads,))
    show_progress = sys.stderr is not None and sys.stderr.isatty()
    if executor is None:
        outcomes = _run_here(jobs, threads, keep, show_progress)
    else:
        outcomes = _run_on(executor, jobs, keep, show_progress)

    for outcome in outcomes:
        if isinstance(outcome, _Raised):
            raise outcome.error
    if errors == "raise":
        for k, outcome in enumerate(outcomes):
            if isinstance(outcome, JobError):
                failed = sum(isinstance(o, JobError) for o in outcomes)
                outcome.add_note("in jobs[%d]; %d of the %d jobs failed" % (k, failed, len(jobs)))
                raise outcome
    return outcomes
