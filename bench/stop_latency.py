#!/usr/bin/python3
"""How long a job takes to end once SIGTERM is sent: from the kill to the end of the process,
the stop message written and the temporaries removed.

    bench/stop_latency.py [build/zelquin] [stops per job]

Jobs: the example job for a million hours (integrating), the example job for 100,000 hours
stopped late in its run (writing about 100 MB of results), and limit-cycle searches seeded by
runs of 2,400 and 24,000 hours of the limit-cycle example under 12:12 light (the last one's
seed of 198,003 rows is about as large as the memory limit lets a search get). Each job is
first run once without a stop, to know how long it takes; the stops land at random moments of
that time. Prints the median and the largest latency per job, over the stops that were
counted (the job reported its stop and ended by the signal).
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                          else os.path.join(ROOT, "build", "zelquin"))
STOPS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
EXAMPLES = os.path.join(ROOT, "examples")


def copy(source, directory):
    for name in os.listdir(source):
        shutil.copy(os.path.join(source, name), directory)


def light(hours):
    return "".join(f"{12 * k} {1 - k % 2}\n" for k in range(hours // 12 + 2))


def search_seed(hours, scratch):
    """The files of a search over `hours`, seeded by a run of the limit-cycle example."""
    seed = os.path.join(scratch, f"seed-{hours}")
    os.makedirs(seed)
    copy(os.path.join(EXAMPLES, "limit-cycle", "run"), seed)
    with open(os.path.join(seed, "LD.txt"), "w") as f:
        f.write(light(hours))
    subprocess.run([PROGRAM, "cycle", str(hours)], cwd=seed, check=True)
    files = {}
    for name in ["Time.txt", "Data.txt", "cycle.ops"]:
        with open(os.path.join(seed, name)) as f:
            files[name] = f.read()
    for name in ["Params.txt", "States.txt"]:
        with open(os.path.join(EXAMPLES, "limit-cycle", "search", name)) as f:
            files[name] = f.read()
    files["LD.txt"] = light(hours)
    files["Settings.txt"] = "solver=bvp4c\nNMax=10000000\n"
    return files


def example_job():
    files = {}
    for name in os.listdir(os.path.join(EXAMPLES, "job")):
        with open(os.path.join(EXAMPLES, "job", name)) as f:
            files[name] = f.read()
    return files


def put(files, directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for name, text in files.items():
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)


def main():
    scratch = tempfile.mkdtemp(prefix="zelquin-stop-")
    try:
        jobs = [
            # Seconds of integration: stopped within its first 1.5 s, never run whole.
            ("integrating, 1e6 h", example_job(), ["example", "1000000"], 0.0, 1.5),
            ("writing, 1e5 h", example_job(), ["example", "100000"], 0.6, None),
            ("search, 2,400 h seed", search_seed(2400, scratch), ["cycle", "2400"], 0.0, None),
            ("search, 24,000 h seed", search_seed(24000, scratch), ["cycle", "24000"], 0.0, None),
        ]
        work = os.path.join(scratch, "job")
        rng = random.Random(14)
        for name, files, args, start, longest in jobs:
            took = longest
            if took is None:
                put(files, work)
                began = time.monotonic()
                subprocess.run([PROGRAM] + args, cwd=work, check=True)
                took = time.monotonic() - began
            latencies = []
            for _ in range(STOPS):
                put(files, work)
                process = subprocess.Popen([PROGRAM] + args, cwd=work)
                time.sleep(rng.uniform(start * took, took))
                sent = time.monotonic()
                process.send_signal(signal.SIGTERM)
                process.wait()
                ended = time.monotonic()
                message = os.path.join(work, "ReturnMsg.txt")
                stopped = os.path.exists(message) and open(message).read().startswith("Stopped")
                if process.returncode == -signal.SIGTERM and stopped:
                    latencies.append(ended - sent)
            latencies.sort()
            if latencies:
                print(f"{name}: run {took:.2f} s, {len(latencies)} stops: median "
                      f"{1000 * latencies[len(latencies) // 2]:.1f} ms, largest "
                      f"{1000 * latencies[-1]:.1f} ms")
            else:
                print(f"{name}: run {took:.2f} s, no stop counted")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
