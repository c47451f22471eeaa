"""tools/zelquin-protocol: each example of examples/protocols run as a user runs it, its
table against the package's own analysis of the same job, and configurations that are no
protocol refused with a message."""

import csv
import os
import subprocess
import sys
import unittest

import tool_support as ts

PROTOCOL = os.path.join(ts.TOOLS, "zelquin-protocol")
PROTOCOLS = os.path.join(ts.EXAMPLES, "protocols")


def protocol(command, config, directory):
    env = dict(os.environ, PYTHONPATH=ts.PYTHON_PACKAGE)
    return subprocess.run([sys.executable, PROTOCOL, command, config, "-o", directory],
                          capture_output=True, text=True, timeout=300, env=env)


def rows(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


@unittest.skipUnless(ts.PYTHON_PACKAGE, "this build has no Python package")
class ExampleProtocolTest(unittest.TestCase):
    def run_example(self, command, directory):
        done = protocol(command, os.path.join(PROTOCOLS, command + ".toml"), directory)
        self.assertEqual(done.returncode, 0, done.stderr)
        summary, table, plot = done.stdout.splitlines()
        self.assertEqual(table, os.path.join(directory, command + ".csv"))
        self.assertEqual(plot, os.path.join(directory, command + ".png"))
        self.assertGreater(os.path.getsize(plot), 10000)
        return summary, rows(table), done.stderr

    def test_period(self):
        with ts.Scratch() as d:
            summary, table, _ = self.run_example("period", d)
            self.assertEqual(table[0], ["cycle", "marker_h", "period_h"])
            # Set A settles on its free cycle's 23.656361 h within the 60 days.
            self.assertEqual(summary, "period 23.656361 h")
            markers = [float(r[1]) for r in table[1:]]
            self.assertEqual(len(markers), 60)
            self.assertAlmostEqual(float(table[-1][2]), markers[-1] - markers[-2], places=8)

    def test_entrain(self):
        with ts.Scratch() as d:
            summary, table, _ = self.run_example("entrain", d)
            self.assertEqual(table[0], ["cycle", "lights_on_h", "psi_h"])
            self.assertEqual([float(r[1]) for r in table[1:]], [24.0 * k for k in range(10)])
            self.assertEqual(summary, "entrained to 24 h: psi 1.988564 h after lights-on")

    def test_prc(self):
        with ts.Scratch() as d:
            summary, table, warnings = self.run_example("prc", d)
            self.assertEqual(warnings, "")  # started on the cycle: settled, and near it
            self.assertEqual(table[0], ["phase_ct", "shift_ct", "transition_ct"])
            self.assertEqual([float(r[0]) for r in table[1:]], list(range(24)))
            self.assertTrue(summary.startswith("PRC of type 0"), summary)
            for phase, shift, transition in ([float(v) for v in r] for r in table[1:]):
                self.assertTrue(-12 < shift <= 12)
                self.assertAlmostEqual(transition, (phase + shift) % 24, places=8)

    def test_scan(self):
        with ts.Scratch() as d:
            summary, table, _ = self.run_example("scan", d)
            self.assertEqual(table[0], ["period_h", "entrained", "psi_h"])
            self.assertEqual([float(r[0]) for r in table[1:]], list(range(20, 40)))
            self.assertEqual(summary, "entrained from 20 to 36 h (17 of 20 periods)")
            self.assertEqual([r[2] for r in table[-3:]], ["", "", ""])  # not entrained


@unittest.skipUnless(ts.PYTHON_PACKAGE, "this build has no Python package")
class VersionTest(unittest.TestCase):
    def test_the_version_is_that_of_the_package_it_runs(self):
        env = dict(os.environ, PYTHONPATH=ts.PYTHON_PACKAGE)
        done = subprocess.run([sys.executable, PROTOCOL, "--version"], capture_output=True,
                              text=True, timeout=60, env=env)
        program = subprocess.run([ts.BINARY, "--version"], capture_output=True, text=True)
        self.assertEqual(done.stdout, program.stdout.replace("zelquin", "zelquin-protocol", 1))


@unittest.skipUnless(ts.PYTHON_PACKAGE, "this build has no Python package")
class ConfigurationTest(unittest.TestCase):
    cases = [
        ("an unknown section", "[jobs]\nhours = 1\n", 2, "unknown section [jobs]"),
        ("an unknown key", "[job]\nhour = 1\n", 2, "unknown key hour in [job]"),
        ("no params", "[job]\nstates = [1]\nhours = 24\n", 2, "[job] needs params"),
        ("not TOML", "[job\n", 2, "cfg.toml"),
        ("a missing file", "[job]\nparams = \"nowhere.txt\"\nstates = [1]\nhours = 24\n", 1,
         "cannot read job.params"),
        ("a bad light", "[job]\nparams = [1]\nstates = [1]\nhours = 24\nlight = \"on\"\n", 2,
         "job.light must be"),
    ]

    def test_configurations_that_are_no_protocol(self):
        for name, text, status, message in self.cases:
            with self.subTest(name), ts.Scratch() as d:
                config = os.path.join(d, "cfg.toml")
                with open(config, "w") as f:
                    f.write(text)
                done = protocol("period", config, d)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)

    def test_prc_needs_a_pulse_and_a_free_run(self):
        with ts.Scratch() as d:
            config = os.path.join(d, "cfg.toml")
            with open(config, "w") as f:
                f.write("[job]\nparams = %r\nstates = %r\nhours = 480\nlight = [12, 12]\n"
                        % (os.path.join(ts.EXAMPLES, "job", "Params.txt"),
                           os.path.join(ts.EXAMPLES, "job", "States.txt")))
            done = protocol("prc", config, d)
            self.assertEqual(done.returncode, 2)
            self.assertIn("prc needs [pulse] light", done.stderr)
            with open(config, "a") as f:
                f.write("[pulse]\nlight = 0.01\n")
            done = protocol("prc", config, d)
            self.assertEqual(done.returncode, 2)
            self.assertIn("constant light or darkness", done.stderr)
