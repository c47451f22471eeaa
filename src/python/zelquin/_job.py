"""A job as a value: what the host writes into a job directory, checked and held as numbers,
and the texts of the input files the program reads for it."""

import math
import numbers

import numpy as np

# The integrators a job may name, in the order the program compares them.
INTEGRATORS = ("ode45", "ode23", "ode113", "ode23s", "ode23t", "ode23tb", "ode15s")
# The search over a seed's time range, which a job does not run.
SEARCH = "bvp4c"
# What the program takes when the settings leave its memory limit out.
DEFAULT_MAX_MEMORY_MB = 2048
# The nine states as output codes, in state order: what a limit-cycle seed needs.
STATE_CODES = (1, 2, 3, 4, 5, 6, 7, 22, 26)
# The model reads parameters 1 to 34 and states 1 to 9.
MODEL_PARAMETERS = 34
MODEL_STATES = 9


def number_text(value):
    """The text of a number that the program reads back as the same double: a whole number
    as digits ("240"), anything else in the shortest form that round-trips ("1e-06",
    "0.1", "inf", "nan", "-0.0")."""
    x = float(value)
    if x.is_integer() and abs(x) < 2.0**53 and math.copysign(1.0, x) > 0:
        return str(int(x))
    return repr(x)


def _real(name, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise ValueError("%s must be a number, not %r" % (name, value))
    return float(value)


def _whole(name, value):
    """A whole number (an int, or a float with no fraction), as an int."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise ValueError("%s must be a whole number, not %r" % (name, value))
    x = float(value)
    if not math.isfinite(x) or not x.is_integer():
        raise ValueError("%s must be a whole number, not %r" % (name, value))
    return int(x)


def _array(name, value, ndim, what, empty_columns=None):
    """`value` as a read-only array of `ndim` dimensions. With `empty_columns`, an empty
    value of any shape (no rows) is an array of no rows and that many columns."""
    try:
        array = np.array(value, dtype=float)
    except (TypeError, ValueError):
        raise ValueError("%s must be %s, holding numbers only, not %r"
                         % (name, what, value)) from None
    if empty_columns is not None and array.size == 0:
        array = np.zeros((0, empty_columns))
    if array.ndim != ndim:
        raise ValueError("%s must be %s, not an array of shape %s" % (name, what, array.shape))
    array.setflags(write=False)
    return array


def _vector(name, value, used, what):
    array = _array(name, value, 1, "one-dimensional: one number per " + what)
    for k in range(min(used, array.size)):
        if math.isnan(array[k]):
            raise ValueError("%s[%d] is NaN: the model reads %ss 1 to %d, and one that is not a "
                             "number makes its derivatives NaN" % (name, k, what, used))
    return array


def _schedule(name, value, columns, what):
    """The rows of a schedule file: two-dimensional, of `columns` columns (any number from 1
    when None); an empty value is an empty file."""
    array = _array(name, value, 2, what, empty_columns=columns or 2)
    if array.shape[0] > 0 and (array.shape[1] == 0 or columns not in (None, array.shape[1])):
        raise ValueError("%s must be %s, not an array of shape %s" % (name, what, array.shape))
    return array


def _type_letter(name, value):
    if not isinstance(value, str) or len(value) != 1 or not ("!" <= value <= "~"):
        raise ValueError("%s must be one letter (\"a\" sets, \"f\" multiplies, any other "
                         "character adds), not %r" % (name, value))
    return value


def _rows(name, value, fields, convert):
    if value is None:
        return ()
    try:
        rows = list(value)
    except TypeError:
        raise ValueError("%s must be a sequence of rows %s, not %r"
                         % (name, fields, value)) from None
    checked = []
    for k, row in enumerate(rows):
        try:
            row = tuple(row)
        except TypeError:
            row = (row,)
        if len(row) != len(convert):
            raise ValueError("%s[%d] has %d fields; a row is %s"
                             % (name, k, len(row), fields))
        checked.append(tuple(c("%s[%d][%d]" % (name, k, i), v)
                             for i, (c, v) in enumerate(zip(convert, row))))
    return tuple(checked)


class LightDark:
    """A light/dark cycle: `light_hours` of light at `level`, then `dark_hours` of darkness
    (0), from lights-on at time 0. The program's light schedule is a list of switches in
    absolute time, each holding until the next, with no repetition; a Job given this cycle
    writes every switch from 0 up to its duration (the rows of `rows(hours)`)."""

    __slots__ = ("light_hours", "dark_hours", "level")

    def __init__(self, light_hours, dark_hours, level=1.0):
        self.light_hours = _real("light_hours", light_hours)
        self.dark_hours = _real("dark_hours", dark_hours)
        self.level = _real("level", level)
        if not (self.light_hours > 0 and self.dark_hours > 0):
            raise ValueError("light_hours and dark_hours must be positive, not %r and %r"
                             % (light_hours, dark_hours))
        if not math.isfinite(self.light_hours + self.dark_hours):
            raise ValueError("light_hours and dark_hours must be finite")

    def rows(self, hours):
        """The (time, light) rows from 0 to `hours` (a switch at `hours` included)."""
        period = self.light_hours + self.dark_hours
        rows = [(0.0, self.level)]
        if not math.isfinite(hours):
            return np.array(rows)  # the run refuses such a duration
        day = 0
        while True:
            dusk = day * period + self.light_hours
            dawn = (day + 1) * period
            if not dusk <= hours:
                break
            rows.append((dusk, 0.0))
            if not dawn <= hours:
                break
            rows.append((dawn, self.level))
            day += 1
        return np.array(rows)

    def __repr__(self):
        return "light_dark(%r, %r, level=%r)" % (self.light_hours, self.dark_hours, self.level)


def light_dark(light_hours, dark_hours, *, level=1.0):
    """A light/dark cycle for Job(light=...): `light_hours` of light at `level`, then
    `dark_hours` of darkness, from lights-on at 0 h. light_dark(12, 12) for a 240 h job is
    the schedule 0 1, 12 0, 24 1, ..., 240 1, as examples/job/LD.txt holds it."""
    return LightDark(light_hours, dark_hours, level)


def constant_light(level=1.0):
    """Light at `level` for the whole run (0: constant darkness), as Job(light=...) takes it:
    the one row (0, level)."""
    return [(0.0, _real("level", level))]


class Job:
    """One job of the program as a value: the parameters, the initial state, the duration,
    the light and temperature schedules, the solver settings, the output codes and the
    perturbations that the host writes into a job directory.

    Job(params, states, hours, *, light=None, temperature=None, solver="ode45", rtol=1e-3,
        atol=1e-6, max_step=None, refine=None, outputs=(1, 2, 3, 4, 5, 6, 7, 22, 26),
        param_windows=(), state_steps=(), max_memory_mb=2048)

    - params, states: the numbers of Params.txt and States.txt, one-dimensional (the model
      reads parameters 1 to 34 and states 1 to 9; the run decides about other counts, as
      the program does).
    - hours: the duration (the command line's tmax), in hours.
    - light: the rows of LD.txt, (time, light value[, further channels]) in absolute hours,
      each holding until the next; or light_dark(12, 12), constant_light(1). None writes no
      LD.txt, and the run then fails as the program does: the model needs a light value.
    - temperature: the (time, temperature) rows of Temp.txt, sampled only; None: none.
    - solver: one of ode45, ode23, ode113, ode23s, ode23t, ode23tb, ode15s.
    - rtol, atol, max_step, refine: the settings relt, abst, maxStep and refine. Left out,
      max_step is a tenth of hours and refine 4 for ode45 and 1 for the others: one number
      for the whole job, so that the job written out runs the same.
    - outputs: the output codes of the model's .ops file, one result column each.
    - param_windows: rows (parameter, on, off, size, type) of the .pmpt file: parameter
      changed from on (included) to off (excluded), or for ever when on > off; type "a" sets
      it to size, "f" multiplies it by size, any other letter adds size.
    - state_steps: rows (state, time, size, type) of the .stpt file: a state changed at an
      instant, between two integrations, by the same type letters (a result below 0 is 0).
    - max_memory_mb: what the run's tables may hold (the setting maxMemoryMB): the job's own
      account, which nothing else of the process counts against. Under a limit of the
      process's memory (ulimit -v), the jobs that run at once must fit in it together.

    Values are checked for what the texts can carry (shapes, whole numbers, one type letter,
    a known solver, no NaN among the model's parameters and states) with a ValueError that
    names the argument; the rest is the run's to judge, which raises JobError with the
    program's message. Job values compare equal field by field, pickle, and are not changed
    in place: replace() makes a changed copy.
    """

    __slots__ = ("_fields", "_files")

    _NAMES = ("params", "states", "hours", "light", "temperature", "solver", "rtol", "atol",
              "max_step", "refine", "outputs", "param_windows", "state_steps", "max_memory_mb")

    def __init__(self, params, states, hours, *, light=None, temperature=None, solver="ode45",
                 rtol=1e-3, atol=1e-6, max_step=None, refine=None,
                 outputs=STATE_CODES, param_windows=(), state_steps=(),
                 max_memory_mb=DEFAULT_MAX_MEMORY_MB):
        hours = _real("hours", hours)
        if not isinstance(solver, str):
            raise ValueError("solver must be the name of an integrator (%s), not %r"
                             % (", ".join(INTEGRATORS), solver))
        if solver == SEARCH:
            raise ValueError("solver \"bvp4c\" is the limit-cycle search, not an integrator: a "
                             "Job integrates with one of %s" % ", ".join(INTEGRATORS))
        if solver not in INTEGRATORS:
            raise ValueError("solver %r is no solver of the program: the integrators are %s"
                             % (solver, ", ".join(INTEGRATORS)))
        if isinstance(light, LightDark):
            light = light.rows(hours)
        fields = {
            "params": _vector("params", params, MODEL_PARAMETERS, "parameter"),
            "states": _vector("states", states, MODEL_STATES, "state"),
            "hours": hours,
            "light": None if light is None else _schedule(
                "light", light, None, "two-dimensional: rows of a time and its light values"),
            "temperature": None if temperature is None else _schedule(
                "temperature", temperature, 2, "two-dimensional: rows of a time and a temperature"),
            "solver": solver,
            "rtol": _real("rtol", rtol),
            "atol": _real("atol", atol),
            "max_step": abs(hours) / 10 if max_step is None else _real("max_step", max_step),
            "refine": (4.0 if solver == "ode45" else 1.0) if refine is None
            else _real("refine", refine),
            "outputs": tuple(_whole("outputs[%d]" % k, code)
                             for k, code in enumerate(_codes(outputs))),
            "param_windows": _rows("param_windows", param_windows,
                                   "(parameter, on, off, size, type)",
                                   (_whole, _real, _real, _real, _type_letter)),
            "state_steps": _rows("state_steps", state_steps, "(state, time, size, type)",
                                 (_whole, _real, _real, _type_letter)),
            "max_memory_mb": _real("max_memory_mb", max_memory_mb),
        }
        self._fields = fields
        self._files = None

    def replace(self, **changes):
        """A copy of this job with the named fields changed (the others as they are; a
        max_step or refine left to its default stays the number it was resolved to)."""
        unknown = set(changes) - set(self._NAMES)
        if unknown:
            raise TypeError("Job has no field %s" % ", ".join(sorted(unknown)))
        fields = dict(self._fields, **changes)
        return Job(fields.pop("params"), fields.pop("states"), fields.pop("hours"), **fields)

    def input_files(self, model="zq"):
        """The input files of this job for the model name `model`, as the program reads them
        from its working directory: {file name: text}. Numbers are written so that the
        program reads back the same doubles."""
        if model == "zq" and self._files is not None:
            return self._files
        files = _input_files(self._fields, model)
        if model == "zq":
            self._files = files
        return files

    @property
    def tmax(self):
        """The duration as the command line gives it to the program (text)."""
        return number_text(self._fields["hours"])

    def __eq__(self, other):
        if not isinstance(other, Job):
            return NotImplemented
        for name in self._NAMES:
            a, b = self._fields[name], other._fields[name]
            if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
                if a is None or b is None or not np.array_equal(a, b, equal_nan=True):
                    return False
            elif a != b and not (a != a and b != b):
                return False
        return True

    __hash__ = None

    def __getstate__(self):
        return self._fields

    def __setstate__(self, fields):
        for value in fields.values():
            if isinstance(value, np.ndarray):
                value.setflags(write=False)
        self._fields = fields
        self._files = None

    def __repr__(self):
        f = self._fields
        return ("Job(%d params, %d states, hours=%s, solver=%r, rtol=%r, atol=%r, "
                "max_step=%r, refine=%r, outputs=%r, %d light rows, %s temperature, "
                "%d param_windows, %d state_steps)"
                % (len(f["params"]), len(f["states"]), number_text(f["hours"]), f["solver"],
                   f["rtol"], f["atol"], f["max_step"], f["refine"], f["outputs"],
                   0 if f["light"] is None else len(f["light"]),
                   "no" if f["temperature"] is None else len(f["temperature"]),
                   len(f["param_windows"]), len(f["state_steps"])))


def _codes(outputs):
    if isinstance(outputs, (str, bytes)) or np.ndim(outputs) != 1:
        raise ValueError("outputs must be a sequence of output codes, not %r" % (outputs,))
    return list(outputs)


def _field_property(name, doc):
    return property(lambda self: self._fields[name], doc=doc)


for _name, _doc in (
        ("params", "The parameter values (Params.txt), a read-only array."),
        ("states", "The initial state (States.txt), a read-only array."),
        ("hours", "The duration in hours (tmax)."),
        ("light", "The light schedule's rows (LD.txt), or None."),
        ("temperature", "The temperature schedule's rows (Temp.txt), or None."),
        ("solver", "The integrator's name."),
        ("rtol", "The relative tolerance (relt)."),
        ("atol", "The absolute tolerance (abst)."),
        ("max_step", "The largest step in hours (maxStep)."),
        ("refine", "Result rows per solver step (refine)."),
        ("outputs", "The output codes (the model's .ops file), a tuple."),
        ("param_windows", "The parameter perturbations (parameter, on, off, size, type)."),
        ("state_steps", "The state perturbations (state, time, size, type)."),
        ("max_memory_mb", "The memory the run's tables may hold, in MB (maxMemoryMB).")):
    setattr(Job, _name, _field_property(_name, _doc))


def _lines(rows):
    return "".join(" ".join(number_text(v) if not isinstance(v, str) else v for v in row) + "\n"
                   for row in rows)


def _input_files(f, model):
    settings = ["solver=" + f["solver"], "relt=" + number_text(f["rtol"]),
                "abst=" + number_text(f["atol"]), "maxStep=" + number_text(f["max_step"]),
                "refine=" + number_text(f["refine"])]
    if f["max_memory_mb"] != DEFAULT_MAX_MEMORY_MB:
        settings.append("maxMemoryMB=" + number_text(f["max_memory_mb"]))
    files = {
        "Settings.txt": "\n".join(settings) + "\n",
        "Params.txt": "".join(number_text(v) + "\n" for v in f["params"].tolist()),
        "States.txt": "".join(number_text(v) + "\n" for v in f["states"].tolist()),
        model + ".ops": " ".join(str(code) for code in f["outputs"]) + "\n",
    }
    if f["light"] is not None:
        files["LD.txt"] = _lines(f["light"].tolist())
    if f["temperature"] is not None:
        files["Temp.txt"] = _lines(f["temperature"].tolist())
    if f["param_windows"]:
        files[model + ".pmpt"] = _lines(f["param_windows"])
    if f["state_steps"]:
        files[model + ".stpt"] = _lines(f["state_steps"])
    return files
