"""The README's commands for people, run as written: the three examples with their plots,
the batch of copies, the Slurm job-array script run task by task as Slurm would, and the
Python section's script."""

import ast
import os
import re
import subprocess
import sys
import unittest

import tool_support as ts


def readme_blocks(heading, language="sh"):
    """The ```sh (or other) blocks of the README section that starts with `heading`."""
    text = ts.read_text(os.path.join(ts.SOURCE_DIR, "README.md"))
    section = text.split("\n## " + heading + "\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```%s\n(.*?)```" % language, section, re.S)


def shell(script, cwd, env=None):
    """Runs `script` with bash in `cwd`, with the built program and the tools on the PATH
    and the examples where the clone has them."""
    path = os.pathsep.join([os.path.dirname(ts.BINARY), ts.TOOLS, "/usr/bin", "/bin"])
    return ts.run_bash(script, cwd, path, 600, env)


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = ts.Scratch()
        self.dir = self.scratch.__enter__()
        os.symlink(ts.EXAMPLES, os.path.join(self.dir, "examples"))

    def tearDown(self):
        self.scratch.__exit__(None, None, None)

    def test_examples_run_and_plot(self):
        (block,) = readme_blocks("Examples")
        done = shell(block, self.dir)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Limit cycle found successfully!", done.stdout)
        for png in ("light-dark.png", "perturbation.png", "limit-cycle.png"):
            self.assertGreater(os.path.getsize(os.path.join(self.dir, png)), 10000, png)

    def test_batch_of_copies(self):
        block = readme_blocks("Batches of jobs")[0]
        done = shell(block, self.dir)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(done.stdout.endswith("40 jobs: 40 ok, 0 failed\n"), done.stdout)

    def test_python_section(self):
        if not ts.PYTHON_PACKAGE:
            self.skipTest("this build has no Python package")
        (export,) = readme_blocks("Python")
        self.assertRegex(export, r'^export PYTHONPATH="\$HOME/.local/lib/python%d\.%d/'
                         r'site-packages"' % sys.version_info[:2])
        (script,) = readme_blocks("Python", "python")
        done = subprocess.run([sys.executable, "-c", script], cwd=self.dir, capture_output=True,
                              text=True, timeout=300,
                              env=dict(os.environ, PYTHONPATH=ts.PYTHON_PACKAGE))
        self.assertEqual(done.returncode, 0, done.stderr)
        rows, smallest, stats = done.stdout.splitlines()[0].split(" ", 2)
        self.assertGreater(int(rows), 1000)
        self.assertLess(float(smallest), 1e-6)
        self.assertEqual(len(ast.literal_eval(done.stdout.splitlines()[1])), 4)

    def test_circadian_section(self):
        if not ts.PYTHON_PACKAGE:
            self.skipTest("this build has no Python package")
        (script,) = readme_blocks("Circadian analyses", "python")
        done = subprocess.run([sys.executable, "-c", script], cwd=self.dir, capture_output=True,
                              text=True, timeout=300,
                              env=dict(os.environ, PYTHONPATH=ts.PYTHON_PACKAGE))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")  # no warning: the PRC's run starts on its cycle
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], "23.656361 h")
        self.assertAlmostEqual(float(lines[1]), 1.988564, places=6)
        self.assertTrue(lines[2].startswith("0 ["), lines[2])
        for png in ("actogram.png", "prc.png"):
            self.assertGreater(os.path.getsize(os.path.join(self.dir, png)), 10000, png)
        # The protocol commands, as the section writes them.
        (block,) = readme_blocks("Circadian analyses")
        done = shell(block, self.dir, {"PYTHONPATH": ts.PYTHON_PACKAGE})
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("period 23.656361 h", done.stdout)
        self.assertIn("entrained from 20 to 36 h", done.stdout)
        for name in ("period", "entrain", "prc", "scan"):
            self.assertGreater(os.path.getsize(os.path.join(self.dir, name + ".png")), 10000)

    def test_slurm_job_array_runs_every_job_once(self):
        script = next(b for b in readme_blocks("Batches of jobs") if "#SBATCH" in b)
        tasks = int(re.search(r"#SBATCH --array=0-(\d+)", script).group(1)) + 1
        # More jobs than tasks, and fewer: a task that gets no line has nothing to do.
        for count in (23, 4):
            with self.subTest(jobs=count):
                batch = os.path.join(self.dir, "batch%d" % count)
                jobs = [os.path.join(batch, "job%02d" % i) for i in range(count)]
                for job in jobs:
                    ts.copy_job(os.path.join(ts.EXAMPLES, "job"), job)
                with open(os.path.join(self.dir, "jobs.txt"), "w", encoding="utf-8") as f:
                    f.write("".join(job + "\n" for job in jobs))
                ran = []
                for task in range(tasks):
                    done = shell(script, self.dir, {"SLURM_ARRAY_TASK_ID": str(task),
                                                    "SLURM_CPUS_PER_TASK": "2"})
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    ran += [line.split()[0] for line in done.stdout.splitlines()[1:-1]]
                self.assertEqual(sorted(ran), jobs)
                for job in jobs:
                    self.assertTrue(os.path.exists(os.path.join(job, "Time.txt")), job)


if __name__ == "__main__":
    unittest.main()
