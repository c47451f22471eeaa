"""zelquin: the light-driven nine-state oscillator model in Python, run by the program's own
engine in this process, at full precision.

    import zelquin
    job = zelquin.Job(params, states, 240, light=zelquin.light_dark(12, 12))
    result = zelquin.run(job)            # result.t, result.data, result.final_state, ...
    scan = zelquin.run_many([job.replace(params=p) for p in variants], keep="final")

- Job: a job as a value (help(zelquin.Job)); light_dark and constant_light make schedules.
- run(job) -> Result; run_many(jobs, ...) -> a list in the order of jobs; a failed job is a
  JobError carrying the program's message.
- read_job, read_search and write_job read and write the job directories of the program.
- markers, period, entrainment, entrainment_range, prc and iprc: the circadian analyses
  (help(zelquin.circadian)).

The results are the program's: written with "%f", Result's arrays are the files that the
program writes for the same job (help(zelquin.run)).
"""

from zelquin import _engine
from zelquin._files import read_job, read_search, write_job
from zelquin._job import INTEGRATORS, Job, LightDark, constant_light, light_dark
from zelquin._run import JobError, Result, Stats, run, run_many
from zelquin.circadian import (IPRC, KINDS, PRC, Entrainment, EntrainmentRange, Period,
                               entrainment, entrainment_range, iprc, markers, period, prc)

#: The program's version, as "zelquin --version" gives it.
__version__ = _engine.version

__all__ = ["INTEGRATORS", "IPRC", "Job", "JobError", "KINDS", "LightDark", "PRC", "Period",
           "Entrainment", "EntrainmentRange", "Result", "Stats", "__version__",
           "constant_light", "entrainment", "entrainment_range", "iprc", "light_dark",
           "markers", "period", "prc", "read_job", "read_search", "run", "run_many",
           "write_job"]

# Where the cycle search over a job's seed (limit_cycle), the free cycle of an autonomous
# job (free_cycle) and their Floquet multipliers (floquet) will be, returning a Cycle.
