"""Helpers of the tool tests: where the program and the sources are, and the example jobs
run in fresh scratch directories (the program deletes each input once read)."""

import os
import shutil
import subprocess
import tempfile

SOURCE_DIR = os.environ.get("ZELQUIN_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY = os.environ.get("ZELQUIN_BINARY", os.path.join(SOURCE_DIR, "build", "zelquin"))
BUILD_DIR = os.environ.get("ZELQUIN_BUILD_DIR", os.path.dirname(BINARY))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
# The build tree's Python package folder, or "" for a build without the package.
PYTHON_PACKAGE = os.environ.get("ZELQUIN_PYTHON_PACKAGE", os.path.join(BUILD_DIR, "python")
                                if os.path.isdir(os.path.join(BUILD_DIR, "python")) else "")
TOOLS = os.path.join(SOURCE_DIR, "tools")

# What the program answers for a solver that this build does not have yet.
NOT_AVAILABLE = "is not available in this version."


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def numbers(path):
    """Rows of numbers of a result table."""
    with open(path, encoding="utf-8") as f:
        return [[float(x) for x in line.split()] for line in f]


class Scratch:
    """A temporary directory, removed with everything in it at the end of a `with`."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="zelquin-tools-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def copy_job(source, target):
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(source):
        shutil.copy(os.path.join(source, name), target)


def run_program(directory, *args, binary=BINARY):
    return subprocess.run([binary, *args], cwd=directory, capture_output=True, text=True,
                          timeout=300)


def run_bash(script, cwd, path, timeout, env=None):
    """Runs `script` with bash -euo pipefail in `cwd`, with `path` as the PATH, `cwd` as
    TMPDIR and `env` added to this process's environment."""
    full_env = dict(os.environ, PATH=path, TMPDIR=cwd, **(env or {}))
    return subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=cwd, env=full_env,
                          capture_output=True, text=True, timeout=timeout)


def return_message(directory):
    path = os.path.join(directory, "ReturnMsg.txt")
    return read_text(path) if os.path.exists(path) else None


def run_example(name, directory):
    """Runs the example `name` in `directory` as its README says; returns the
    ReturnMsg.txt text of the last step (None when there is none)."""
    if name == "job":
        copy_job(os.path.join(EXAMPLES, "job"), directory)
        run_program(directory, "example", "240")
    elif name == "perturbation":
        copy_job(os.path.join(EXAMPLES, "perturbation"), directory)
        run_program(directory, "pulse", "240")
    elif name == "limit-cycle-run":
        copy_job(os.path.join(EXAMPLES, "limit-cycle", "run"), directory)
        run_program(directory, "cycle", "24")
    elif name == "limit-cycle":
        run_example("limit-cycle-run", directory)
        copy_job(os.path.join(EXAMPLES, "limit-cycle", "search"), directory)
        run_program(directory, "cycle", "24")
    else:
        raise ValueError(name)
    return return_message(directory)
