"""Job directories: a host's job read as a Job with the program's own readers, and a Job
written as a directory that the program runs."""

import os

from zelquin import _engine
from zelquin._job import INTEGRATORS, DEFAULT_MAX_MEMORY_MB, Job, number_text
from zelquin._run import JobError

# What a job directory holds for the program to read, besides the model's files.
JOB_INPUTS = ("Settings.txt", "Params.txt", "States.txt", "LD.txt", "Temp.txt", "Vern.txt")
# What an earlier run left there, which a new job would leave beside its own results.
JOB_RESULTS = ("Time.txt", "Data.txt", "ParamVals.txt", "ReturnMsg.txt")
SEED_FILES = ("Time.txt", "Data.txt")


def _model_files(model):
    if not isinstance(model, str) or not model or os.sep in model or "\0" in model:
        raise ValueError("model must be a model name (the base of its file names), not %r"
                         % (model,))
    return (model + ".ops", model + ".pmpt", model + ".stpt")


def _tmax(hours):
    if isinstance(hours, str):
        return hours
    return number_text(hours)


def _read_texts(directory, names):
    texts = {}
    for name in names:
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                texts[name] = f.read()
    return texts


def _read(directory, model, hours, need, extra=()):
    if not os.path.isdir(directory):
        raise FileNotFoundError("%r is not a directory" % (directory,))
    names = JOB_INPUTS + _model_files(model) + tuple(extra)
    texts = _read_texts(directory, names)
    read = _engine.read_inputs(texts, model, _tmax(hours), need)
    if isinstance(read, str):
        raise JobError(read)
    return texts, read


def _job(read, solver=None):
    s = read["settings"]
    defaults = {}
    for key, name in (("relt", "rtol"), ("abst", "atol"), ("maxStep", "max_step"),
                      ("refine", "refine")):
        if s[key] is not None:
            defaults[name] = s[key]
    return Job(read["params"], read["states"], read["tmax"], light=read["light"],
               temperature=read["temperature"], solver=solver or s["solver"],
               outputs=[int(code) for code in read["outputs"]],
               param_windows=[(int(p), on, off, size, kind)
                              for p, on, off, size, kind in read["param_windows"]],
               state_steps=[(int(k), t, size, kind) for k, t, size, kind in read["state_steps"]],
               max_memory_mb=DEFAULT_MAX_MEMORY_MB if s["maxMemoryMB"] is None
               else s["maxMemoryMB"], **defaults)


def read_job(directory, model, hours):
    """The Job of a host's job directory: the one the program runs for `zelquin model hours`
    there. The files are read with the program's own readers (Settings.txt, Params.txt,
    States.txt, LD.txt, Temp.txt, the model's .ops, .pmpt and .stpt); nothing is deleted.
    `hours` is the command line's tmax, as text or a number. A file the program's reading
    refuses, or a setting the run needs and the file lacks, raises JobError with the
    program's message. Vern.txt, text the program only carries through, is not read."""
    _, read = _read(directory, model, hours, "integrator")
    return _job(read)


def read_search(directory, model, hours):
    """A limit-cycle directory (solver=bvp4c, NMax, and the seed an earlier run left in
    Time.txt and Data.txt) as (job, seed, nmax): the model's job (its integrator settings as
    the directory gives them, else the defaults, and ode45), the seed as a pair (t, y) of
    arrays read as the search reads them (y one row per time, a column per output code), and
    NMax as a whole number, or its text when it is none (the search then fails). Nothing is
    deleted; failures raise JobError with the program's message."""
    texts, read = _read(directory, model, hours, "search", SEED_FILES)
    seed = _engine.read_seed(texts, model, len(read["outputs"]))
    if isinstance(seed, str):
        raise JobError(seed)
    solver = read["settings"]["solver"]
    job = _job(read, solver if solver in INTEGRATORS else "ode45")
    nmax = read["settings"]["NMax"]
    value = _engine.str2double(nmax)
    if value > 0 and value == int(value):
        nmax = int(value)
    return job, seed, nmax


def write_job(job, directory, model="zq", *, overwrite=False):
    """Writes `job` into `directory` (made when missing) as the host would: its inputs
    (Settings.txt, Params.txt, States.txt, LD.txt and Temp.txt when it has them) and the
    model's files (model.ops, and model.pmpt and model.stpt when it has perturbations), so
    that `zelquin model tmax` run there gives the files whose numbers run(job) returns.
    Returns the command line after the program's name, [model, tmax].

    A directory that already holds the inputs or results of a job is refused
    (FileExistsError) unless overwrite=True, which first removes them, so that none of them
    is read by the new job or taken for one of its results."""
    if not isinstance(job, Job):
        raise TypeError("job must be a zelquin.Job, not %s" % type(job).__name__)
    earlier = JOB_INPUTS + _model_files(model) + JOB_RESULTS
    os.makedirs(directory, exist_ok=True)
    present = [name for name in earlier if os.path.lexists(os.path.join(directory, name))]
    if present and not overwrite:
        raise FileExistsError("%r already holds files of a job (%s); write_job(..., "
                              "overwrite=True) replaces them" % (directory, ", ".join(present)))
    for name in present:
        os.remove(os.path.join(directory, name))
    for name, text in job.input_files(model).items():
        with open(os.path.join(directory, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    return [model, job.tmax]
