"""The package as a user meets it: its version is the program's, every public name says
what it is, help(zelquin.run) is the reference for a run, and the example script runs."""

import inspect
import os
import pydoc
import subprocess
import sys

import zelquin
from conftest import BINARY, EXAMPLES


def test_the_version_is_the_programs():
    answer = subprocess.run([BINARY, "--version"], capture_output=True, text=True).stdout
    assert answer.split()[:2] == ["zelquin", zelquin.__version__]


def test_every_public_name_has_a_docstring():
    for name in zelquin.__all__:
        value = getattr(zelquin, name)
        if inspect.isclass(value) or inspect.isfunction(value):
            assert inspect.getdoc(value), name
            for member, item in vars(value).items():
                if not member.startswith("_") and (inspect.isfunction(item) or
                                                   isinstance(item, property)):
                    assert inspect.getdoc(item), name + "." + member
    assert inspect.getdoc(zelquin)


def test_help_of_run_is_the_reference():
    text = pydoc.render_doc(zelquin.run, renderer=pydoc.plaintext)
    for word in ("JobError", "ReturnMsg.txt", "final_state", "stats", "GIL", "%f",
                 "write_job"):
        assert word in text, word


def test_the_example_script_runs_and_plots(scratch):
    figure = os.path.join(scratch, "scan.png")
    done = subprocess.run([sys.executable, os.path.join(EXAMPLES, "python", "scan.py"), "-o",
                           figure], capture_output=True, text=True, cwd=scratch, timeout=300)
    assert done.returncode == 0, done.stderr
    assert "scanned 31 values of parameter 26" in done.stdout
    assert "forced cycle: found" in done.stdout
    assert "free cycle in darkness: found, period 23.656" in done.stdout
    assert os.path.getsize(figure) > 10000
