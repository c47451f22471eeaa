"""run_many on the engine's threads: each job gets its own results and message whatever
runs beside it, in the order given; keep and errors do what they say; the run releases the
GIL, the package installs no signal handler, and a progress bar shows on a terminal only."""

import ast
import os
import pty
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import zelquin
from conftest import run_program, set_a

PARAMS, STATES = set_a()


def scan():
    """Jobs that differ in every way a run can: parameters, solvers, perturbations, length,
    and some that fail, each with a message of its own."""
    base = zelquin.Job(PARAMS, STATES, 72, light=zelquin.light_dark(12, 12), rtol=1e-5,
                       atol=1e-8)
    jobs = []
    for k in range(24):
        params = list(PARAMS)
        params[25] *= 1 + 0.05 * k
        job = base.replace(params=params, solver=zelquin.INTEGRATORS[k % 7],
                           hours=24 + 12 * (k % 5))
        if k % 6 == 5:
            job = job.replace(states=STATES[:(k // 6) * 2 + 1])
        if k % 4 == 1:
            job = job.replace(param_windows=[(26, 10 + k, 20 + k, 2, "f")],
                              state_steps=[(1, 12, 0.5, "f")])
        jobs.append(job)
    return jobs


def same(a, b):
    for name in zelquin.Result.__slots__:
        x, y = getattr(a, name), getattr(b, name)
        if isinstance(x, np.ndarray) or isinstance(y, np.ndarray):
            if x is None or y is None or not np.array_equal(x, y):
                return False
        elif x != y:
            return False
    return True


def alone(job):
    try:
        return zelquin.run(job)
    except zelquin.JobError as error:
        return error


def test_each_job_gets_its_own_outcome_on_many_threads():
    jobs = scan()
    expected = [alone(job) for job in jobs]
    assert sum(isinstance(e, zelquin.JobError) for e in expected) == 4
    assert len({e.message for e in expected if isinstance(e, zelquin.JobError)}) == 4
    for threads in (1, 5):
        outcomes = zelquin.run_many(jobs, threads=threads, errors="return")
        assert len(outcomes) == len(jobs)
        for got, want in zip(outcomes, expected):
            assert type(got) is type(want)
            if isinstance(want, zelquin.JobError):
                assert got.message == want.message
            else:
                assert same(got, want)


def test_keep_final_and_a_callable():
    jobs = [job for job in scan() if alone(job).__class__ is zelquin.Result][:8]
    expected = [zelquin.run(job) for job in jobs]
    finals = zelquin.run_many(jobs, threads=3, keep="final")
    for got, want in zip(finals, expected):
        assert (got.t, got.data, got.light, got.temperature, got.params) == (None,) * 5
        assert np.array_equal(got.final_state, want.final_state) and got.stats == want.stats
    workers = set()

    def peak(result):
        workers.add(threading.get_ident())
        return result.data[:, 0].max()

    assert zelquin.run_many(jobs, threads=3, keep=peak) == [r.data[:, 0].max() for r in expected]
    assert threading.get_ident() not in workers


def test_errors_raise_after_all_or_go_in_their_slots():
    jobs = scan()[3:7]  # the third of these fails
    with pytest.raises(zelquin.JobError) as raised:
        zelquin.run_many(jobs, threads=2)
    assert raised.value.message == alone(jobs[2]).message
    assert raised.value.__notes__ == ["in jobs[2]; 1 of the 4 jobs failed"]
    outcomes = zelquin.run_many(jobs, errors="return", keep=lambda result: 1)
    assert [type(o) for o in outcomes] == [int, int, zelquin.JobError, int]

    def refuse(result):
        raise KeyError("mine")

    with pytest.raises(KeyError, match="mine"):
        zelquin.run_many(jobs, errors="return", keep=refuse)


@pytest.mark.parametrize("call,named", [
    (lambda jobs: zelquin.run_many(jobs + ["job"]), r"jobs\[2\]"),
    (lambda jobs: zelquin.run_many(jobs, keep="some"), "keep"),
    (lambda jobs: zelquin.run_many(jobs, errors="ignore"), "errors"),
    (lambda jobs: zelquin.run_many(jobs, threads=0), "threads"),
    (lambda jobs: zelquin.run("job"), "job"),
])
def test_bad_arguments_are_refused_by_name(call, named):
    with pytest.raises((TypeError, ValueError), match="^" + named):
        call(scan()[:2])


def test_no_jobs():
    assert zelquin.run_many([]) == []


def test_a_run_releases_the_gil():
    # While a job runs on another thread, this one runs Python. With a switch interval far
    # longer than the job, a run that held the GIL would let this thread take no step
    # before the other thread ended.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1.0)
    try:
        steps = python_steps_beside_a_run()
    finally:
        sys.setswitchinterval(interval)
    assert steps > 1000


def python_steps_beside_a_run():
    job = zelquin.Job(PARAMS, STATES, 2400, light=zelquin.light_dark(12, 12), rtol=1e-8,
                      atol=1e-11)
    started = threading.Event()
    steps_meanwhile = []

    def work():
        started.set()
        zelquin.run(job)

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    while worker.is_alive():
        steps_meanwhile.append(len(steps_meanwhile))
    worker.join()
    return len(steps_meanwhile)


def test_no_signal_handler_is_installed():
    signals = [s for s in signal.valid_signals() if s not in (signal.SIGKILL, signal.SIGSTOP)]
    before = {s: signal.getsignal(s) for s in signals}
    zelquin.run_many(scan()[:3], threads=2, errors="return")
    assert {s: signal.getsignal(s) for s in signals} == before


SCAN_OF_TEN = r"""
import zelquin
from conftest import set_a

params, states = set_a()
zelquin.run_many([zelquin.Job(params, states, 24, light=[(0, 1), (12, 0)])] * 10, keep="final")
"""


def test_a_progress_bar_shows_on_a_terminal_and_nowhere_else():
    pytest.importorskip("tqdm")
    command = [sys.executable, "-c", SCAN_OF_TEN]
    controller, terminal = pty.openpty()
    with subprocess.Popen(command, stderr=terminal) as child:
        os.close(terminal)
        shown = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the child has closed the terminal
                break
            if not chunk:
                break
            shown += chunk
    os.close(controller)
    assert child.returncode == 0
    assert b"10/10" in shown, shown
    piped = subprocess.run(command, capture_output=True, timeout=120)
    assert piped.returncode == 0 and piped.stderr == b"", piped.stderr


LIMITED = r"""
import resource, sys
import zelquin
from conftest import run_program, set_a

params, states = set_a()
job = zelquin.Job(params, states, 96000, light=[(0, 1), (12, 0)], rtol=1e-6, atol=1e-9,
                  max_step=0.1, refine=1, max_memory_mb=20)
def jobs_on_threads(job):
    return zelquin.run_many([job] * 4, threads=4, keep="final", errors="return")

jobs_on_threads(job.replace(hours=24))  # the threads' memory pools, which the process keeps
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize"))
resource.setrlimit(resource.RLIMIT_AS, (size + 200 * 2**20, resource.RLIM_INFINITY))
outcomes = jobs_on_threads(job)
print(repr([o.message if isinstance(o, zelquin.JobError) else o.final_state.tolist()
            for o in outcomes]))
"""


def test_jobs_under_a_process_memory_limit_each_end_on_their_own_account():
    # Each job's memory account is its own, seeded from its max_memory_mb, and reads nothing
    # of the process: four jobs at once under a limit of the process that holds their 20 MB
    # together each reach their own limit at the same time, as each would alone. Accounts
    # that saw each other's memory would end them at different times.
    done = subprocess.run([sys.executable, "-c", LIMITED], capture_output=True, text=True,
                          timeout=300, cwd=os.path.dirname(os.path.abspath(__file__)))
    assert done.returncode == 0, done.stderr
    outcomes = ast.literal_eval(done.stdout)
    assert outcomes[0].startswith("The run has reached its memory limit of 20 MB at time t = ")
    assert outcomes == [outcomes[0]] * 4
    alone = zelquin.Job(PARAMS, STATES, 96000, light=[(0, 1), (12, 0)], rtol=1e-6, atol=1e-9,
                        max_step=0.1, refine=1, max_memory_mb=20)
    with pytest.raises(zelquin.JobError) as error:
        zelquin.run(alone)
    assert error.value.message == outcomes[0]


def test_each_job_keeps_its_own_memory_limit(scratch):
    # Jobs on threads side by side, two with limits too small for their run: each of those
    # ends with the program's message for its own limit, the others complete.
    base = zelquin.Job(PARAMS, STATES, 240, light=zelquin.light_dark(12, 12))
    jobs = [base.replace(max_memory_mb=limit) for limit in (0.03, 2048, 0.3, 4096)]
    outcomes = zelquin.run_many(jobs, threads=4, errors="return")
    for k, (job, outcome) in enumerate(zip(jobs, outcomes)):
        if job.max_memory_mb >= 2048:
            assert isinstance(outcome, zelquin.Result)
            continue
        directory = os.path.join(scratch, str(k))
        theirs = run_program(directory, *zelquin.write_job(job, directory))
        assert isinstance(outcome, zelquin.JobError)
        assert outcome.message.encode() == theirs["ReturnMsg.txt"]
        assert "limit of %s MB" % job.max_memory_mb in outcome.message
