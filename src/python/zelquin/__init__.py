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
- limit_cycle(job, seed) -> Cycle: the program's search for a cycle over the seed's range;
  free_cycle(job, seed, period) -> Cycle: the cycle of an autonomous job, its period
  unknown; floquet(cycle) -> Floquet: the multipliers (zelquin.cycles).
- markers, period, entrainment, entrainment_range, prc and iprc: the circadian analyses
  (help(zelquin.circadian)); zelquin.plot draws them.
- A KeyboardInterrupt (Ctrl-C) stops the running work within a step of the solvers; the
  package installs no signal handler.

The results are the program's: written with "%f", Result's arrays are the files that the
program writes for the same job (help(zelquin.run)).
"""

from zelquin import _engine
from zelquin._files import read_job, read_search, write_job
from zelquin._job import INTEGRATORS, Job, LightDark, constant_light, light_dark
from zelquin._run import JobError, Result, Stats, run, run_many
from zelquin.cycles import OUTCOMES, Cycle, Floquet, floquet, free_cycle, limit_cycle
from zelquin.circadian import (IPRC, KINDS, PRC, Entrainment, EntrainmentRange, Period,
                               entrainment, entrainment_range, iprc, markers, period, prc)

#: The program's version, as "zelquin --version" gives it.
__version__ = _engine.version

__all__ = ["INTEGRATORS", "IPRC", "KINDS", "OUTCOMES", "PRC", "Cycle", "Entrainment",
           "EntrainmentRange", "Floquet", "Job", "JobError", "LightDark", "Period", "Result",
           "Stats", "__version__", "constant_light", "entrainment", "entrainment_range",
           "floquet", "free_cycle", "iprc", "light_dark", "limit_cycle", "markers", "period",
           "prc", "read_job", "read_search", "run", "run_many", "write_job"]
