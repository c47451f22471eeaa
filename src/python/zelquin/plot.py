"""Plots of the circadian analyses, with matplotlib (Debian: python3-matplotlib): actograms,
phase response curves with their transition curves, and infinitesimal phase responses.

Each function returns a matplotlib Figure (made without pyplot, so it needs no display and
leaves pyplot's figures alone) and, given output="FILE.png" or ".svg", also writes it.

    import zelquin, zelquin.plot
    zelquin.plot.actogram(job, code=1, output="actogram.png")
    zelquin.plot.prc(zelquin.prc(free_job, light=0.01), output="prc.png")
"""

import math

import numpy as np

DPI = 100
# The grey of full darkness; partial darkness is mixed towards white.
DARK_RGB = (0.82, 0.82, 0.82)


def _figure(size):
    from matplotlib.figure import Figure
    width, height = size
    return Figure(figsize=(width / DPI, height / DPI), dpi=DPI)


def _finish(fig, output):
    if output is not None:
        fig.savefig(output, dpi=DPI, facecolor="white")
    return fig


def _dark_colour(darkness):
    return tuple(1.0 - darkness * (1.0 - c) for c in DARK_RGB)


def _nights(light, first, last):
    """(start, end, darkness) over first..last of (time, light) rows, each holding until the
    next and the last for ever."""
    if light is None:
        return []
    rows = [(float(r[0]), float(r[1])) for r in light]
    out = []
    for k, (start, value) in enumerate(rows):
        end = rows[k + 1][0] if k + 1 < len(rows) else math.inf
        a, b = max(start, first), min(end, last)
        darkness = min(max(1.0 - value, 0.0), 1.0)
        if b > a and darkness > 0:
            if out and out[-1][1] == a and out[-1][2] == darkness:
                out[-1] = (out[-1][0], b, darkness)
            else:
                out.append((a, b, darkness))
    return out


def sampled_peaks(times, values):
    """The peaks of a sampled curve: at each row higher than the row before and not lower
    than the one after, the top of the parabola through those three rows (for curves whose
    exact markers are not at hand: zelquin.markers locates them on the solver's continuous
    extension)."""
    t = np.asarray(times, dtype=float)
    v = np.asarray(values, dtype=float)
    if len(t) < 3:
        return np.empty(0)
    k = np.flatnonzero((v[1:-1] > v[:-2]) & (v[1:-1] >= v[2:])) + 1
    out = []
    for i in k:
        t0, t1, t2 = t[i - 1], t[i], t[i + 1]
        y0, y1, y2 = v[i - 1], v[i], v[i + 1]
        d = (t0 - t1) * (t0 - t2) * (t1 - t2)
        a = (t2 * (y1 - y0) + t1 * (y0 - y2) + t0 * (y2 - y1)) / d if d else 0.0
        b = (t2 * t2 * (y0 - y1) + t1 * t1 * (y2 - y0) + t0 * t0 * (y1 - y2)) / d if d else 0.0
        top = -b / (2 * a) if a < 0 else t1
        out.append(min(max(top, t0), t2))
    return np.array(out)


def actogram_of(times, values, markers=(), light=None, *, day=24.0, start=None, title=None,
                size=(900, 900), output=None):
    """A double-plotted actogram of a curve: row k shows days k and k + 1 (48 h a row, each
    day thus drawn twice, at the right of one row and the left of the next), the curve
    scaled to the row's height, the nights of `light` ((time, light) rows) shaded, and a
    tick at each of `markers`. Days run downward from `start` (default: the first time)."""
    t = np.asarray(times, dtype=float)
    v = np.asarray(values, dtype=float)
    marks = np.asarray(markers, dtype=float)
    first = float(t[0]) if start is None else float(start)
    last = float(t[-1])
    rows = max(int(math.ceil((last - first) / day)), 1)
    low, high = float(np.nanmin(v)), float(np.nanmax(v))
    scale = (high - low) or 1.0

    fig = _figure(size)
    ax = fig.add_axes([0.1, 0.08, 0.85, 0.84])
    nights = _nights(light, first, last)
    for row in range(rows):
        top = row
        for half in (0, 1):
            a = first + (row + half) * day
            b = a + day
            offset = half * day - (row + half) * day - first
            for start_, end, darkness in nights:
                s, e = max(start_, a), min(end, b)
                if e > s:
                    ax.fill_between([s + offset, e + offset], top + 0.05, top + 0.95,
                                    color=_dark_colour(darkness), linewidth=0, zorder=0)
            inside = (t >= a) & (t <= b)
            if np.any(inside):
                height = (v[inside] - low) / scale
                ax.plot(t[inside] + offset, top + 0.95 - 0.85 * height, color="black",
                        linewidth=0.8, zorder=2)
            for m in marks[(marks >= a) & (marks < b)]:
                ax.plot([m + offset] * 2, [top + 0.05, top + 0.95], color="tab:red",
                        linewidth=1.5, zorder=3)
    ax.set_xlim(0, 2 * day)
    ax.set_ylim(rows, 0)
    ax.set_xticks(np.arange(0, 2 * day + 1e-9, day / 4))
    ax.set_yticks(np.arange(rows) + 0.5)
    ax.set_yticklabels([str(k + 1) for k in range(rows)])
    ax.set_xlabel("hours (two days a row)")
    ax.set_ylabel("day")
    ax.axvline(day, color="0.5", linewidth=0.6)
    if title:
        ax.set_title(title)
    return _finish(fig, output)


def actogram(job, code=1, kind="peak", *, level=None, title=None, size=(900, 900),
             output=None):
    """The actogram of `job`'s output `code` (the job run with the code among its outputs),
    its markers (zelquin.markers with kind and level) ticked, the nights of its light
    schedule shaded."""
    import zelquin
    code = int(code)
    outputs = job.outputs if code in job.outputs else tuple(job.outputs) + (code,)
    result = zelquin.run(job.replace(outputs=outputs))
    values = result.data[:, list(outputs).index(code)]
    marks = zelquin.markers(job, code, kind, level)
    if title is None:
        title = "output %d, %ss ticked (%s, RelTol %g)" % (code, kind, job.solver, job.rtol)
    return actogram_of(result.t, values, marks, job.light, title=title, size=size,
                       output=output)


def prc(curve, *, title=None, size=(1100, 500), output=None):
    """A phase response curve (a PRC of zelquin.prc): the shift against the pulse's phase,
    and the transition curve (new phase against old) beside it, the diagonal of no shift
    dotted. Its type is in the title."""
    fig = _figure(size)
    left = fig.add_subplot(1, 2, 1)
    right = fig.add_subplot(1, 2, 2)
    phase = np.asarray(curve.phase, dtype=float)
    shift = np.asarray(curve.shift, dtype=float)
    closed = np.append(phase, phase[0] + 24)
    # The line breaks where the shift wraps from +12 to -12 (or back).
    x, y = [closed[0]], [shift[0]]
    for k, value in enumerate(np.append(shift[1:], shift[0]), 1):
        if abs(value - y[-1]) > 12:
            x.append(math.nan)
            y.append(math.nan)
        x.append(closed[k])
        y.append(value)
    left.plot(x, y, "-", color="tab:blue")
    left.plot(phase, shift, "o", color="tab:blue", markersize=4)
    left.axhline(0, color="0.5", linewidth=0.8)
    left.set_xlim(0, 24)
    left.set_ylim(-12, 12)
    left.set_xticks(range(0, 25, 3))
    left.set_xlabel("phase of the pulse (CT h)")
    left.set_ylabel("phase shift (circadian h; advance > 0)")
    # The transition curve, unwrapped along the phases so that its line winds as it does.
    new = np.asarray(curve.transition, dtype=float)
    unwrapped = new[0] + np.concatenate([[0.0], np.cumsum(
        np.remainder(np.diff(np.append(new, new[0] + 24)) + 12, 24) - 12)])
    for lap in range(-2, 3):
        right.plot(closed, unwrapped + 24 * lap, "o-", color="tab:orange", markersize=4)
    right.plot([0, 24], [0, 24], ":", color="0.4")
    right.set_xlim(0, 24)
    right.set_ylim(0, 24)
    right.set_xticks(range(0, 25, 6))
    right.set_yticks(range(0, 25, 6))
    right.set_xlabel("old phase (CT h)")
    right.set_ylabel("new phase (CT h)")
    right.set_aspect("equal")
    fig.suptitle(title if title is not None else
                 "PRC to %g h of light %g: type %d (free period %.4f h)"
                 % (curve.hours, curve.light, curve.type, curve.period))
    fig.subplots_adjust(left=0.08, right=0.97, bottom=0.12, top=0.88, wspace=0.3)
    return _finish(fig, output)


def iprc(response, states=(1,), *, title=None, size=(900, 600), output=None):
    """An infinitesimal phase response (an IPRC of zelquin.iprc): the response to light and
    to the given states against circadian time."""
    fig = _figure(size)
    top = fig.add_subplot(2, 1, 1)
    bottom = fig.add_subplot(2, 1, 2, sharex=top)
    top.plot(response.phase, response.light, color="tab:orange")
    top.axhline(0, color="0.5", linewidth=0.8)
    top.set_ylabel("to light (circadian h\nper unit light for 1 h)")
    for k in states:
        bottom.plot(response.phase, response.states[:, k - 1], label="state %d" % k)
    bottom.axhline(0, color="0.5", linewidth=0.8)
    bottom.set_ylabel("to states (circadian h per unit)")
    bottom.set_xlabel("circadian time (CT h)")
    bottom.set_xlim(0, 24)
    bottom.set_xticks(range(0, 25, 3))
    bottom.legend(fontsize="small", frameon=False)
    fig.suptitle(title if title is not None else
                 "infinitesimal phase response (period %.4f h)" % response.period)
    return _finish(fig, output)
