#!/usr/bin/python3
"""Limit cycles from rough seeds: our search and SciPy's solve_bvp on the same family of seeds.

Run with Debian's Python (it has SciPy), from the repository, after a release build:
    /usr/bin/python3 bench/rough_seeds.py [--binary build/zelquin] [--nmax 1000]
                                          [--only NAME,...] [--no-scipy] [--jobs 3]
                                          [--scipy-cache FILE]

The family (64 seeds): sets A and D, under 12 h light / 12 h dark and 16 h light / 8 h dark
(lights on at every multiple of 24 h), over the first day or the first two days, from eight
starts off the cycle (the set's States.txt with some states scaled: states 1 to 3 at 60 %
and state 7 at 150 %, and seven other mixes, listed in STARTS). Each seed is what the
program's ode45 run from that start writes ("Time.txt", "Data.txt"; RelTol 1e-6, AbsTol
1e-9, MaxStep 1, Refine 1, the nine states as outputs), as a host would hand it to the
search; the search runs over the seed's whole range with NMax as given.

Ours: the program as a process ("solver=bvp4c"), its wall time (process start included,
about 1 ms), the message, the mesh points.

SciPy: solve_bvp (tol 1e-3, max_nodes 10000, ten times its default; at 100000 one solve
held more than 5 GB) on the same seed. It knows nothing of the
light's jumps, so they are given to it the classic way (as bench/scipy_limit_cycle.py does):
the range is cut at every light switch into pieces of constant light, each mapped onto
s in [0, 1]; the unknown is the pieces' states side by side, the conditions continuity from
piece to piece and the periodic condition; the seed is interpolated linearly onto the
positions of the piece with the most seed points. Its residual norm differs from ours (see
the solver's numerical notes), so its tol and our RelTol mean different things.

Every cycle either one reports is checked the same independent way: from its first state,
an integration over the range with SciPy's DOP853 (rtol 1e-10, atol 1e-12, cut at every
light switch); the cycle must close (first and last state within 1e-6 beyond the printing:
1e-5 for SciPy's, which is not printed but solved to its own tolerance) and follow that
integration at its mesh times to within 1e-3 of each state's largest magnitude (beyond the
printing). A reported cycle that fails this is "wrong".

The model is the NumPy one of tests/fixtures/make_model_job_reference.py (written from the
model's description, independent of the C++ code).

Printed: one row per seed, then the counts, then the seeds that solve_bvp solves and ours
does not.
"""

import argparse
import concurrent.futures
import json
import os
import sys
import time

import numpy as np
from scipy.integrate import solve_bvp, solve_ivp

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import make_model_job_reference as model  # noqa: E402
from scipy_limit_cycle import pieces_problem, run_job, table  # noqa: E402

NINE_STATES = "1 2 3 4 5 6 7 22 26\n"
SEED_SETTINGS = "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n"
PRINTED = 1e-6
FOLLOW = 1e-3

# name: the factors of the states (1-based) scaled at the start.
STARTS = [
    ("s123x0.6_s7x1.5", {1: 0.6, 2: 0.6, 3: 0.6, 7: 1.5}),
    ("s123x0.4_s7x2", {1: 0.4, 2: 0.4, 3: 0.4, 7: 2.0}),
    ("s123x1.5_s7x0.6", {1: 1.5, 2: 1.5, 3: 1.5, 7: 0.6}),
    ("s456x0.2", {4: 0.2, 5: 0.2, 6: 0.2}),
    ("s456x3", {4: 3.0, 5: 3.0, 6: 3.0}),
    ("s7x3", {7: 3.0}),
    ("s1x2_s4x0.5_s7x1.5", {1: 2.0, 4: 0.5, 7: 1.5}),
    ("all_x0.7", {k: 0.7 for k in range(1, 8)}),
]
LIGHTS = {"12:12": 12, "16:8": 16}


def seeds():
    family = []
    for set_ in ("A", "D"):
        for light in LIGHTS:
            for days in (1, 2):
                for start, factors in STARTS:
                    name = "%s_%s_%dd_%s" % (set_, light.replace(":", "-"), days, start)
                    family.append({"name": name, "set": set_, "light": light, "days": days,
                                   "factors": factors})
    return family


def light_rows(light, hours):
    on = LIGHTS[light]
    rows = []
    for day in range(0, int(hours) // 24 + 2):
        rows += [(24.0 * day, 1.0), (24.0 * day + on, 0.0)]
    return rows


def start_state(entry):
    y = model.numbers(model.STATES_TEXT[entry["set"]])
    for k, factor in entry["factors"].items():
        y[k - 1] *= factor
    return y


def job_files(entry, settings, states):
    tmax = 24 * entry["days"]
    return {"Settings.txt": settings, "Params.txt": model.PARAMS_TEXT[entry["set"]],
            "States.txt": "".join("%.17g\n" % v for v in states),
            "LD.txt": "".join("%g %g\n" % row for row in light_rows(entry["light"], tmax)),
            "m.ops": NINE_STATES}


def pieces_of(entry):
    tmax = 24.0 * entry["days"]
    rows = light_rows(entry["light"], tmax)
    cuts = [0.0] + [a for a, _ in rows if 0 < a < tmax] + [tmax]
    return [(a, b, model.light_at(rows, a)) for a, b in zip(cuts[:-1], cuts[1:])]


def integrate(entry, y0, times):
    """The model from y0 at 0 over the range, piecewise, at the given times."""
    P = [0.0] + model.numbers(model.PARAMS_TEXT[entry["set"]])
    out = np.empty((len(times), 9))
    y = np.array(y0, dtype=float)
    for a, b, L in pieces_of(entry):
        inside = [k for k, t in enumerate(times) if a <= t <= b]
        sol = solve_ivp(lambda t, u: model.derivatives(u, P, L), (a, b), y, method="DOP853",
                        rtol=1e-10, atol=1e-12, dense_output=True)
        if sol.status != 0:
            return None
        for k in inside:
            out[k] = sol.sol(times[k])
        y = sol.y[:, -1]
    return out


def check(entry, t, y, slack):
    """(closure, deviation) of a cycle at times t with states y (rows): the largest
    difference of the first and last state beyond `slack`, and the largest difference from
    the independent integration beyond it, relative to each state's largest magnitude."""
    closure = float(np.max(np.maximum(np.abs(y[0] - y[-1]) - slack, 0)))
    truth = integrate(entry, y[0], t)
    if truth is None:
        return closure, float("inf")
    scale = np.maximum(np.max(np.abs(y), axis=0), 1e-300)
    beyond = np.maximum(np.abs(y - truth) - slack, 0) / scale
    used = np.max(np.abs(y), axis=0) > 0
    return closure, float(np.max(beyond[:, used])) if used.any() else 0.0


def verdict(closure, deviation, closure_limit):
    return "right" if closure <= closure_limit and deviation <= FOLLOW else "wrong"


def ours(entry, binary, nmax, seed):
    files = job_files(entry, "solver=bvp4c\nNMax=%d\n" % nmax, start_state(entry))
    files["Time.txt"], files["Data.txt"] = seed["Time.txt"], seed["Data.txt"]
    result, wall = run_job(binary, files, 24 * entry["days"])
    message = result.get("ReturnMsg.txt", "(none)")
    t, y = table(result)
    row = {"message": message, "points": len(t), "wall": wall}
    if message == "Limit cycle found successfully!":
        closure, deviation = check(entry, t, y, PRINTED)
        row.update(closure=closure, deviation=deviation,
                   verdict=verdict(closure, deviation, PRINTED))
    return row


def scipy_peer(entry, seed):
    t, y = table(seed)
    keep = np.concatenate(([True], np.diff(t) > 0))
    t, y = t[keep], y[keep]
    P = [0.0] + model.numbers(model.PARAMS_TEXT[entry["set"]])
    pieces = pieces_of(entry)
    fun, bc, s, guess = pieces_problem(t, y, P, pieces)
    start = time.perf_counter()
    sol = solve_bvp(fun, bc, s, guess, tol=1e-3, max_nodes=10000)
    wall = time.perf_counter() - start
    row = {"status": sol.status, "nodes": sol.x.size, "wall": wall}
    if sol.status == 0:
        times, states = [], []
        for j, (a, b, _) in enumerate(pieces):
            for sj in sol.x:
                times.append(a + sj * (b - a))
                states.append(sol.sol(sj)[9 * j:9 * j + 9])
        closure, deviation = check(entry, np.array(times), np.array(states), 0.0)
        row.update(closure=closure, deviation=deviation,
                   verdict=verdict(closure, deviation, 1e-5))
    return row


def make_seed(entry, binary):
    files = job_files(entry, SEED_SETTINGS, start_state(entry))
    result, _ = run_job(binary, files, 24 * entry["days"])
    if "ReturnMsg.txt" in result:
        sys.exit("the seed run of %s failed: %s" % (entry["name"], result["ReturnMsg.txt"]))
    return {"Time.txt": result["Time.txt"], "Data.txt": result["Data.txt"]}


def ours_text(row):
    if "verdict" in row:
        return "found, %d points, %.3f s%s" % (row["points"], row["wall"],
                                              "" if row["verdict"] == "right" else ", WRONG")
    short = {"BVS does not converge! Using seed instead.": "not converged",
             "Limit cycle not found! Using seed instead.": "not found"}
    return "%s, %.3f s" % (short.get(row["message"], row["message"]), row["wall"])


def scipy_text(row):
    if row is None:
        return "-"
    if row["status"] == 0:
        return "found, %d nodes, %.1f s%s" % (row["nodes"], row["wall"],
                                             "" if row["verdict"] == "right" else ", WRONG")
    return "status %d, %d nodes, %.1f s" % (row["status"], row["nodes"], row["wall"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "zelquin"))
    parser.add_argument("--nmax", type=int, default=1000)
    parser.add_argument("--only", default="")
    parser.add_argument("--no-scipy", action="store_true")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--scipy-cache", default="",
                        help="a JSON file of solve_bvp's rows: read when it exists, else written")
    args = parser.parse_args()
    family = seeds()
    if args.only:
        wanted = args.only.split(",")
        family = [s for s in family if any(w in s["name"] for w in wanted)]
    seed_files = {s["name"]: make_seed(s, args.binary) for s in family}

    # Ours one at a time, so that the wall times are not shared with the peer's.
    mine = {s["name"]: ours(s, args.binary, args.nmax, seed_files[s["name"]]) for s in family}
    theirs = {s["name"]: None for s in family}
    if not args.no_scipy:
        # solve_bvp's rows depend only on the seeds, which the program's integrator makes
        # byte for byte alike from build to build: they can be kept between runs.
        if args.scipy_cache and os.path.exists(args.scipy_cache):
            with open(args.scipy_cache) as f:
                cached = json.load(f)
            theirs = {s["name"]: cached[s["name"]] for s in family}
        else:
            with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
                futures = {s["name"]: pool.submit(scipy_peer, s, seed_files[s["name"]])
                           for s in family}
                theirs = {name: f.result() for name, f in futures.items()}
            if args.scipy_cache:
                with open(args.scipy_cache, "w") as f:
                    json.dump(theirs, f, indent=1)

    print("| seed | seed rows | ours (NMax %d) | solve_bvp |" % args.nmax)
    print("|---|---|---|---|")
    for s in family:
        name = s["name"]
        rows = len(model.numbers(seed_files[name]["Time.txt"]))
        print("| %s | %d | %s | %s |" % (name, rows, ours_text(mine[name]),
                                         scipy_text(theirs[name])))
    found = [n for n, r in mine.items() if r.get("verdict") == "right"]
    wrong = [n for n, r in mine.items() if r.get("verdict") == "wrong"]
    print()
    print("ours: %d of %d found and right, %d wrong" % (len(found), len(family), len(wrong)))
    if not args.no_scipy:
        peer = [n for n, r in theirs.items() if r and r.get("verdict") == "right"]
        peer_wrong = [n for n, r in theirs.items() if r and r.get("verdict") == "wrong"]
        print("solve_bvp: %d of %d found and right, %d wrong" % (len(peer), len(family),
                                                              len(peer_wrong)))
        only_peer = [n for n in peer if n not in found]
        print("solved by solve_bvp and not by ours: %s" % (", ".join(only_peer) or "none"))
    day = [mine[n] for n in found if n.split("_")[2] == "1d"]
    if day:
        print("found 24 h cycles: at most %d mesh points, at most %.3f s"
              % (max(r["points"] for r in day), max(r["wall"] for r in day)))


if __name__ == "__main__":
    main()
