"""run_many(executor=...): the same scan on a process pool and on a Dask cluster of two
worker processes, which import the package from the build tree, gives the outcomes that the
engine's threads give, in order."""

import concurrent.futures
import logging
import os

import numpy as np
import pytest

import zelquin
from conftest import set_a

PARAMS, STATES = set_a()


def scan():
    base = zelquin.Job(PARAMS, STATES, 48, light=zelquin.light_dark(12, 12), rtol=1e-6,
                       atol=1e-9)
    jobs = []
    for k in range(12):
        params = list(PARAMS)
        params[25] *= 1 + 0.1 * k
        jobs.append(base.replace(params=params))
    jobs[5] = jobs[5].replace(states=STATES[:3])
    return jobs


def where_and_what(result):
    """What a worker keeps of a job: its process and the job's final state."""
    return os.getpid(), result.final_state


def check(outcomes, jobs):
    expected = zelquin.run_many(jobs, keep="final", errors="return")
    pids = set()
    for got, want in zip(outcomes, expected):
        if isinstance(want, zelquin.JobError):
            assert isinstance(got, zelquin.JobError) and got.message == want.message
        else:
            pid, final_state = got
            pids.add(pid)
            assert np.array_equal(final_state, want.final_state)
    assert len(outcomes) == len(jobs) and os.getpid() not in pids
    return pids


def test_a_process_pool_runs_a_scan():
    jobs = scan()
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        outcomes = zelquin.run_many(jobs, keep=where_and_what, errors="return", executor=pool)
    check(outcomes, jobs)
    with concurrent.futures.ProcessPoolExecutor(2) as pool, \
            pytest.raises(zelquin.JobError, match="state vector") as raised:
        zelquin.run_many(jobs, executor=pool)
    assert raised.value.__notes__ == ["in jobs[5]; 1 of the 12 jobs failed"]


def test_a_dask_cluster_runs_a_scan():
    try:
        import distributed
    except ImportError:
        if os.environ.get("CI"):
            raise
        pytest.skip("Dask's distributed (Debian's python3-distributed) is not installed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        imported = client.run(lambda: zelquin.__file__)
        build_tree = os.environ["PYTHONPATH"].split(os.pathsep)[0]
        assert len(imported) == 2
        assert all(path.startswith(os.path.join(build_tree, "zelquin")) for path in
                   imported.values())
        jobs = scan()
        outcomes = zelquin.run_many(jobs, keep=where_and_what, errors="return",
                                    executor=client.get_executor())
        check(outcomes, jobs)
