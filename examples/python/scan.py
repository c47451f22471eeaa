#!/usr/bin/python3
"""The package at work: the bundled light/dark job run in process, a scan of one parameter
over many jobs at once, the job's forced cycle and its free cycle in darkness with their
Floquet multipliers, and a plot of all three.

    PYTHONPATH=build/python examples/python/scan.py -o scan.png

1. examples/job (parameter set A under 12 h light / 12 h dark for ten days) read as the
   program reads it, and run: every state at full precision, not six decimals.
2. Parameter 26, the production of state 7 in darkness, scanned from half to twice its
   value: each job starts where the first run ended (its final state), and only the range
   of state 1 over its last day is kept, computed on the engine's threads.
3. The limit cycle that the light/dark schedule forces, searched over the run's last day as
   the program searches it, and the free-running cycle in constant darkness, its period
   unknown, seeded by ten days of darkness from the run's end; the Floquet multipliers of
   both (all inside the unit circle: stable; the free cycle's shift along itself is the 1).
4. A figure of the run (states 1, 4 and 7 on a log axis, the nights shaded), of the scan and
   of the two cycles.
"""

import argparse
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import zelquin  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def last_day_range(result):
    """The lowest and highest value of state 1 over the run's last 24 h."""
    day = result.t >= result.t[-1] - 24
    return result.data[day, 0].min(), result.data[day, 0].max()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", default="scan.png", help="the figure (PNG or SVG)")
    args = parser.parse_args()

    # 1. One job, run in process.
    job = zelquin.read_job(os.path.join(HERE, "..", "job"), "example", 240)
    result = zelquin.run(job)
    print("ran %s: %d rows, %d steps; state 4 ranges from %.3g to %.3g"
          % (zelquin.__version__, len(result.t), result.stats.steps, result.data[:, 3].min(),
             result.data[:, 3].max()))

    # 2. A scan of parameter 26 from the state the run ended in, over four more days.
    factors = np.linspace(0.5, 2.0, 31)
    jobs = []
    for factor in factors:
        params = job.params.copy()
        params[25] *= factor
        jobs.append(job.replace(params=params, states=result.final_state, hours=96,
                                light=zelquin.light_dark(12, 12)))
    ranges = np.array(zelquin.run_many(jobs, keep=last_day_range))
    print("scanned %d values of parameter 26: state 1 peaks between %.3g and %.3g"
          % (len(factors), ranges[:, 1].min(), ranges[:, 1].max()))

    # 3. The forced cycle over the run's last day, and the free cycle in darkness.
    # A search's seed is the nine states: the job with them as its outputs.
    nine = job.replace(outputs=(1, 2, 3, 4, 5, 6, 7, 22, 26))
    last_day = zelquin.run(nine)
    day = last_day.t >= last_day.t[-1] - 24
    forced = zelquin.limit_cycle(nine, (last_day.t[day], last_day.data[day]))
    forced_multipliers = zelquin.floquet(forced).multipliers
    print("forced cycle: %s (%s), %d points; largest multiplier %.4f"
          % (forced.outcome, forced.message, len(forced.t), abs(forced_multipliers[0])))
    dark = nine.replace(states=result.final_state, light=zelquin.constant_light(0))
    free = zelquin.free_cycle(dark, zelquin.run(dark), 24, rtol=1e-8, atol=1e-11)
    free_floquet = zelquin.floquet(free)
    others = np.delete(free_floquet.multipliers, free_floquet.nearest_one)
    print("free cycle in darkness: %s, period %.6f h; multipliers 1 %+.1e and the largest "
          "other %.4f" % (free.outcome, free.period,
                          abs(free_floquet.multipliers[free_floquet.nearest_one]) - 1,
                          abs(others[0])))

    # 4. The figure.
    fig, (run_axes, scan_axes, cycle_axes) = plt.subplots(1, 3, figsize=(18, 4.5))
    for code, label in ((0, "state 1"), (3, "state 4"), (6, "state 7")):
        run_axes.semilogy(result.t, result.data[:, code], label=label)
    for start, end in zip(job.light[:-1], job.light[1:]):
        if start[1] == 0:
            run_axes.axvspan(start[0], end[0], color="0.9", zorder=0)
    run_axes.set(xlabel="time (h)", ylabel="value", title="examples/job, ten days")
    run_axes.legend()
    scan_axes.fill_between(factors, ranges[:, 0], ranges[:, 1], alpha=0.3)
    scan_axes.plot(factors, ranges[:, 1], "o-", label="highest")
    scan_axes.plot(factors, ranges[:, 0], "o-", label="lowest")
    scan_axes.set(xlabel="parameter 26, times its value in set A", ylabel="state 1 on the last day",
                  title="A scan of parameter 26")
    scan_axes.legend()
    cycle_axes.plot(forced.t - forced.t[0], forced.y[:, 0], label="forced by 12:12 light/dark")
    cycle_axes.plot(free.t - free.t[0], free.y[:, 0],
                    label="free in darkness, %.2f h" % free.period)
    cycle_axes.set(xlabel="hours from the cycle's start", ylabel="state 1",
                   title="The forced and the free cycle")
    cycle_axes.legend()
    fig.tight_layout()
    fig.savefig(args.output)
    print("wrote", args.output)


if __name__ == "__main__":
    main()
