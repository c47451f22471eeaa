#!/usr/bin/python3
"""SciPy's solve_bvp on the limit-cycle benchmark's problem, for comparison with our search.

Run with Debian's Python (it has SciPy), from the repository, after a release build:
    /usr/bin/python3 bench/scipy_limit_cycle.py [path/to/zelquin]

The problem is the one of bench/limit_cycle_bench.cc: parameter set A under 12 h light /
12 h dark; the seed is what our program's ode45 run of 240 h (RelTol 1e-6, AbsTol 1e-9,
MaxStep 1, the nine states as outputs) writes to "Time.txt" and "Data.txt"; the search
looks for a solution over [0, 240] whose end state equals its start state.

solve_bvp has no notion of jumps of the right-hand side, so the light's jumps are given to
it the classic way: the range is cut at every light switch into 20 pieces of constant light,
each mapped onto s in [0, 1]; the unknown is the 20 pieces' states side by side (180
components), the conditions are continuity from each piece to the next (171) and the
periodic condition from the end of the last to the start of the first (9). The seed is
interpolated linearly onto one mesh in s, the positions of the piece with the most seed
points (solve_bvp needs a common mesh). tol = 1e-3, solve_bvp's default, as our search uses
bvp4c's default RelTol of 1e-3; its residual norm is relative to the slope and normalised by
the interval's length, ours is not (see the numerical notes of the solver), so the two
tolerances mean different things; the figures compare the work and the solutions.

The model is the NumPy one of tests/fixtures/make_model_job_reference.py (written from the
model's description, independent of the C++ code), evaluated over the whole mesh at once,
with a power that clamps trial levels below zero.

Printed: SciPy's status, nodes, iterations, wall time, model evaluations (columns of the
right-hand side times pieces), the growth of the process's peak resident memory, and the
largest difference between SciPy's cycle and ours at our mesh times, relative to each
state's largest magnitude.
"""

import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.integrate import solve_bvp

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import make_model_job_reference as model  # noqa: E402

TMAX = 240
NINE_STATES = "1 2 3 4 5 6 7 22 26\n"


# 12 h light / 12 h dark, a day past the run; LD.txt holds the rows as whole numbers.
LIGHT_ROWS = model.light_dark(TMAX + 24)


def run_job(binary, files, tmax):
    """The program run on the job `files` (name: text) for the model "m": the files of the
    directory afterwards, and the process's wall time."""
    with tempfile.TemporaryDirectory() as work:
        for name, text in files.items():
            with open(os.path.join(work, name), "w") as out:
                out.write(text)
        start = time.perf_counter()
        subprocess.run([binary, "m", str(tmax)], cwd=work, check=True)
        wall = time.perf_counter() - start
        result = {}
        for name in os.listdir(work):
            with open(os.path.join(work, name)) as f:
                result[name] = f.read()
        return result, wall


def job_inputs(settings):
    def read(name):
        with open(os.path.join(ROOT, "examples", "job", name)) as f:
            return f.read()
    return {"Settings.txt": settings, "Params.txt": read("Params.txt"),
            "States.txt": read("States.txt"),
            "LD.txt": "".join("%d %d\n" % row for row in LIGHT_ROWS), "m.ops": NINE_STATES}


def table(files):
    t = np.array(model.numbers(files["Time.txt"]))
    y = np.array(model.numbers(files["Data.txt"])).reshape(-1, 9)
    return t, y


def power(base, exponent):
    """The model's power of a level: under a fractional exponent a level below zero counts
    as 0 (the collocation's trial values may dip below it next to a state of 1e-7)."""
    if exponent != np.trunc(exponent):
        base = np.maximum(base, 0.0)
    return base ** exponent


def pieces_problem(t, y, P, pieces, evaluations=None):
    """The periodic problem over pieces [(a, b, light), ...] of constant light, for
    solve_bvp: (fun, bc, s, guess), the pieces' states side by side on one mesh s in [0, 1]
    (the seed's positions in the piece with the most of them), joined by continuity and
    closed by the periodic condition; the seed (t, y: a row per time) interpolated linearly
    onto it. `evaluations`, a list of one number, counts the model's columns."""
    k = len(pieces)
    positions = [(t[(t >= a) & (t <= b)] - a) / (b - a) for a, b, _ in pieces]
    s = max(positions, key=len)
    guess = np.vstack([np.array([np.interp(a + s * (b - a), t, y[:, c]) for c in range(9)])
                       for a, b, _ in pieces])

    def fun(s_, Y):
        if evaluations is not None:
            evaluations[0] += Y.shape[1] * k
        out = np.empty_like(Y)
        for j, (a, b, light) in enumerate(pieces):
            out[9 * j:9 * j + 9] = (b - a) * model.derivatives(Y[9 * j:9 * j + 9], P, light,
                                                               power=power)
        return out

    def bc(ya, yb):
        res = np.empty(9 * k)
        for j in range(k - 1):
            res[9 * j:9 * j + 9] = yb[9 * j:9 * j + 9] - ya[9 * (j + 1):9 * (j + 1) + 9]
        res[9 * (k - 1):] = yb[9 * (k - 1):] - ya[:9]
        return res

    return fun, bc, s, guess


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "zelquin")
    inputs = job_inputs("solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n")
    seed_files, _ = run_job(binary, inputs, TMAX)
    t, y = table(seed_files)
    # Repeated times (six decimals) merged, keeping the first, as our solver does.
    keep = np.concatenate(([True], np.diff(t) > 0))
    t, y = t[keep], y[keep]

    P = [0.0] + model.numbers(inputs["Params.txt"])
    rows = LIGHT_ROWS
    cuts = [0.0] + [a for a, _ in rows if 0 < a < TMAX] + [float(TMAX)]
    pieces = [(a, b, model.light_at(rows, a)) for a, b in zip(cuts[:-1], cuts[1:])]
    k = len(pieces)
    evaluations = [0]
    fun, bc, s, guess = pieces_problem(t, y, P, pieces, evaluations)

    rss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    sol = solve_bvp(fun, bc, s, guess, tol=1e-3, max_nodes=100000)
    wall = time.perf_counter() - start
    rss_after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

    print("seed: %d rows over [0, %d] h, %d pieces of constant light, %d nodes per piece"
          % (len(t), TMAX, k, len(s)))
    print("solve_bvp: status %d (%s), %d nodes per piece (%d over the range), %d iterations"
          % (sol.status, sol.message, sol.x.size, sol.x.size * k, sol.niter))
    print("  wall %.3f s, %d model evaluations, peak RSS grew by %.1f MB, max rms residual %.2e"
          % (wall, evaluations[0], (rss_after - rss_before) / 1024.0, np.max(sol.rms_residuals)))

    # Our search on the same seed, compared at our mesh times.
    search = dict(inputs)
    search["Settings.txt"] = "solver=bvp4c\nNMax=1000\n"
    search["Time.txt"] = seed_files["Time.txt"]
    search["Data.txt"] = seed_files["Data.txt"]
    ours_files, ours_wall = run_job(binary, search, TMAX)
    print("ours: %s, %d mesh points, %.3f s for the whole job (process start included)"
          % (ours_files.get("ReturnMsg.txt", "(no message)"),
             len(model.numbers(ours_files["Time.txt"])), ours_wall))
    tm, ym = table(ours_files)
    worst = 0.0
    scale = np.max(np.abs(ym[:, :7]), axis=0)
    for j, (a, b, _) in enumerate(pieces):
        inside = (tm >= a) & (tm <= b)
        if not inside.any():
            continue
        theirs = sol.sol((tm[inside] - a) / (b - a))[9 * j:9 * j + 9]
        diff = np.abs(theirs[:7].T - ym[inside, :7])
        # Six printed decimals: a unit of the last one is within the rounding.
        worst = max(worst, float(np.max(np.maximum(diff - 1e-6, 0) / scale)))
    print("  largest difference from SciPy's cycle, beyond the printing, relative to each "
          "state's magnitude: %.2e" % worst)


if __name__ == "__main__":
    main()
