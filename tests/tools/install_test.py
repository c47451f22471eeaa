"""cmake --install to a fresh prefix: the program, the tools, the manual page, the README
and the examples land where a user looks for them, and the installed tools work together
without the source tree."""

import os
import shutil
import subprocess
import unittest

import tool_support as ts


class InstallTest(unittest.TestCase):
    def test_install_to_a_prefix(self):
        with ts.Scratch() as prefix:
            done = subprocess.run(["cmake", "--install", ts.BUILD_DIR, "--prefix", prefix],
                                  capture_output=True, text=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            bin_dir = os.path.join(prefix, "bin")
            doc = os.path.join(prefix, "share", "doc", "zelquin")
            for program in ("zelquin", "zelquin-plot", "zelquin-batch"):
                self.assertTrue(os.access(os.path.join(bin_dir, program), os.X_OK), program)
            with open(os.path.join(prefix, "share", "man", "man1", "zelquin.1"),
                      encoding="utf-8") as f:
                self.assertTrue(f.read().startswith(".TH ZELQUIN 1"))
            for name in ("README.md", "examples/README.md", "examples/job/example.ops",
                         "examples/perturbation/pulse.pmpt",
                         "examples/limit-cycle/search/Settings.txt"):
                self.assertTrue(os.path.isfile(os.path.join(doc, name)), name)

            installed = os.path.join(bin_dir, "zelquin")
            version = subprocess.run([installed, "--version"], capture_output=True, text=True)
            built = subprocess.run([ts.BINARY, "--version"], capture_output=True, text=True)
            self.assertEqual(version.stdout, built.stdout)
            self.assertTrue(version.stdout.startswith("zelquin "))

            # The installed batch runner finds the installed program beside it.
            jobs = os.path.join(prefix, "jobs")
            shutil.copytree(os.path.join(doc, "examples", "job"), os.path.join(jobs, "a"))
            env = dict(os.environ, PATH="/usr/bin:/bin")
            done = subprocess.run([os.path.join(bin_dir, "zelquin-batch"), "example", "240",
                                   os.path.join(jobs, "a")], capture_output=True, text=True,
                                  env=env, timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertTrue(done.stdout.endswith("1 jobs: 1 ok, 0 failed\n"), done.stdout)
            png = os.path.join(jobs, "a.png")
            done = subprocess.run([os.path.join(bin_dir, "zelquin-plot"),
                                   os.path.join(jobs, "a"), "-o", png],
                                  capture_output=True, text=True, env=env, timeout=300)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertGreater(os.path.getsize(png), 10000)


if __name__ == "__main__":
    unittest.main()
