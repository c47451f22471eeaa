"""cmake --install to a fresh prefix: the program, the tools, the manual page, the README
and the examples land where a user looks for them, and the installed tools work together
without the source tree."""

import os
import re
import shutil
import subprocess
import sys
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
            for program in ("zelquin", "zelquin-plot", "zelquin-batch", "zelquin-protocol"):
                self.assertTrue(os.access(os.path.join(bin_dir, program), os.X_OK), program)
            manual = ts.read_text(os.path.join(prefix, "share", "man", "man1", "zelquin.1"))
            self.assertTrue(manual.startswith(".TH ZELQUIN 1"))
            for name in ("README.md", "examples/README.md", "examples/job/example.ops",
                         "examples/perturbation/pulse.pmpt",
                         "examples/limit-cycle/search/Settings.txt"):
                self.assertTrue(os.path.isfile(os.path.join(doc, name)), name)

            installed = os.path.join(bin_dir, "zelquin")
            version = subprocess.run([installed, "--version"], capture_output=True, text=True)
            built = subprocess.run([ts.BINARY, "--version"], capture_output=True, text=True)
            self.assertEqual(version.stdout, built.stdout)
            self.assertTrue(version.stdout.startswith("zelquin "))
            # The installed tools name the same version and commit.
            for tool in ("zelquin-plot", "zelquin-batch", "zelquin-protocol"):
                done = subprocess.run([os.path.join(bin_dir, tool), "--version"],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.stdout, tool + version.stdout[len("zelquin"):], tool)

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

            # The Python package beside the program: found through the one PYTHONPATH line
            # of the README, it runs the installed example as the installed program does.
            # (A build without the package, such as the sanitizers', installs none.)
            if ts.PYTHON_PACKAGE:
                site = os.path.join(prefix, "lib", "python%d.%d" % sys.version_info[:2],
                                    "site-packages")
                example = os.path.join(doc, "examples", "job")
                script = ("import zelquin; print(zelquin.__file__); print(len(zelquin.run("
                          "zelquin.read_job(%r, 'example', 240)).t))" % example)
                done = subprocess.run([sys.executable, "-c", script], capture_output=True,
                                      text=True, env=dict(env, PYTHONPATH=site), cwd=prefix,
                                      timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr)
                module, rows = done.stdout.split()
                self.assertTrue(module.startswith(os.path.join(site, "zelquin")), module)
                ran = os.path.join(jobs, "b")
                shutil.copytree(example, ran)
                subprocess.run([installed, "example", "240"], cwd=ran, check=True)
                with open(os.path.join(ran, "Time.txt"), encoding="utf-8") as f:
                    self.assertEqual(int(rows), len(f.readlines()))

                # The installed protocol command and the actogram of the installed plot
                # find the package beside them, with no PYTHONPATH.
                done = subprocess.run([os.path.join(bin_dir, "zelquin-protocol"), "entrain",
                                       os.path.join(doc, "examples", "protocols",
                                                    "entrain.toml"), "-o", jobs],
                                      capture_output=True, text=True, env=env, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith("entrained to 24 h"), done.stdout)
                self.assertGreater(os.path.getsize(os.path.join(jobs, "entrain.png")), 10000)
                done = subprocess.run([os.path.join(bin_dir, "zelquin-plot"),
                                       os.path.join(jobs, "a"), "--actogram", "1", "-o", png],
                                      capture_output=True, text=True, env=env, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr)

            # The manual page's examples, as a user types them, with only the prefix's
            # bin/ added to the PATH.
            page = manual.split("\n.SH EXAMPLES\n", 1)[1].split("\n.SH ", 1)[0]
            blocks = re.findall(r"^\.nf\n(.*?)^\.fi$", page, re.S | re.M)
            self.assertEqual(len(blocks), 2)
            work = os.path.join(prefix, "work")
            os.mkdir(work)
            done = ts.run_bash("\n".join(blocks).replace("\\-", "-"), work,
                               bin_dir + ":/usr/bin:/bin", 300)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("Limit cycle found successfully!", done.stdout)
            for name in ("example.png", "cycle.png"):
                self.assertGreater(os.path.getsize(os.path.join(work, name)), 10000, name)


class ManualPageTest(unittest.TestCase):
    """The manual page names what the program's --help names (which the program's own
    tests hold to its solver table and settings keys): every solver, key and file."""

    def test_names_every_solver_settings_key_and_file_of_the_help(self):
        help_text = subprocess.run([ts.BINARY, "--help"], capture_output=True, text=True,
                                   timeout=60).stdout
        keys_part = help_text.split("Settings keys", 1)[1].split("\nSolvers:", 1)[0]
        keys = re.findall(r"^  (\w+)(?:, (\w+))?", keys_part, re.M)
        keys = [k for pair in keys for k in pair if k]
        solvers_part = help_text.split("\nSolvers:", 1)[1].split("\nResults:", 1)[0]
        solvers = re.findall(r"\b(ode\w+|bvp\w+)\b", solvers_part)
        files = set(re.findall(r"\b\w+\.txt\b", help_text))
        self.assertGreaterEqual(len(keys), 8)
        self.assertEqual(len(solvers), 8)
        page = ts.read_text(os.path.join(ts.SOURCE_DIR, "docs", "zelquin.1")).replace("\\-", "-")
        for name in keys + solvers + sorted(files) + ["ReturnMsg.txt"]:
            self.assertRegex(page, r"\b%s\b" % re.escape(name), name)


if __name__ == "__main__":
    unittest.main()
