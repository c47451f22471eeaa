"""What the package's tests share: where the program and the sources are, the program run on
a job directory, and result arrays written as the program writes its files. The package is
imported from PYTHONPATH (the build tree's python/ folder when ctest runs the tests)."""

import os
import shutil
import subprocess

import numpy as np
import pytest

SOURCE_DIR = os.environ.get(
    "ZELQUIN_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY = os.environ.get("ZELQUIN_BINARY", os.path.join(SOURCE_DIR, "build", "zelquin"))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures")
PARAMSETS = os.path.join(os.path.dirname(SOURCE_DIR), "shared", "paramsets")

RESULT_FILES = ("Time.txt", "Data.txt", "LD.txt", "Temp.txt", "ParamVals.txt")


def numbers(path):
    with open(path) as f:
        return [float(x) for x in f.read().split()]


def cycle_references():
    """tests/fixtures/cycle_reference.txt, SciPy's cycles: case -> {"period": array of one,
    "start": array, "multipliers": complex array}."""
    cases, current = {}, None
    with open(os.path.join(FIXTURES, "cycle_reference.txt")) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "case":
                current = cases.setdefault(words[1], {})
                continue
            values = np.array([float(w) for w in words[1:]])
            if words[0] == "multipliers":
                values = values[0::2] + 1j * values[1::2]
            current[words[0]] = values
    return cases


def set_a():
    """Parameter set A and its state at lights-on (examples/job)."""
    job = os.path.join(EXAMPLES, "job")
    return numbers(os.path.join(job, "Params.txt")), numbers(os.path.join(job, "States.txt"))


def copy_job(source, target):
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(source):
        shutil.copy(os.path.join(source, name), target)


def run_program(directory, model, tmax):
    """Runs the built program in `directory`; returns its files after the run, by name."""
    done = subprocess.run([BINARY, model, str(tmax)], cwd=directory, capture_output=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    files = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


def table_text(rows):
    """A table as Data.txt is written: "%f" and a tab per value, a line end per row."""
    if rows.shape[0] == 0:
        return b""
    line = "%f\t" * rows.shape[1] + "\n"
    return ((line * rows.shape[0]) % tuple(rows.ravel().tolist())).encode()


def column_text(values):
    """A column as Time.txt is written: "%f" and a line end per value."""
    return (("%f\n" * len(values)) % tuple(values.tolist())).encode()


def result_files(result, job):
    """The result files that `result` of `job` stands for, as the program writes them."""
    files = {"Time.txt": column_text(result.t), "Data.txt": table_text(result.data)}
    if result.light is not None:
        files["LD.txt"] = table_text(result.light)
    if result.temperature is not None:
        files["Temp.txt"] = column_text(result.temperature)
    if result.params is not None:
        header = sorted({row[0] for row in job.param_windows})
        files["ParamVals.txt"] = ("%f\t" * len(header) % tuple(header) + "\n").encode() + \
            table_text(result.params)
    return files


@pytest.fixture
def scratch(tmp_path):
    return str(tmp_path)
