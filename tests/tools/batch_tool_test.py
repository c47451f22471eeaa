"""tools/zelquin-batch: many job directories run at once, one table line per job in the
order given, exactly the failed jobs reported with their messages, and the exit status."""

import os
import pty
import re
import stat
import subprocess
import unittest

import tool_support as ts

BATCH = os.path.join(ts.TOOLS, "zelquin-batch")
LINE = re.compile(r"^(?P<job>.+?) +(?P<outcome>ok|failed) +(?P<rows>\d+|-) +"
                  r"(?P<wall>\d+\.\d{3}|-)(?:  (?P<message>.*))?$")


def batch(*args, program=ts.BINARY, stdin=None):
    return subprocess.run([BATCH, "--program", program, *args], capture_output=True,
                          text=True, timeout=600, input=stdin)


def parse(stdout):
    """The table's job lines as dicts, and its summary line."""
    lines = stdout.rstrip("\n").split("\n")
    assert lines[0].split() == ["job", "outcome", "rows", "wall", "(s)", "message"], lines[0]
    rows = []
    for line in lines[1:-1]:
        match = LINE.match(line)
        assert match, "not a table line: %r" % line
        rows.append(match.groupdict())
    return rows, lines[-1]


def fake_program(directory, script):
    """A stand-in for zelquin that runs `script` (sh) in the job directory."""
    path = os.path.join(directory, "fake-zelquin")
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n" + script + "\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


class BatchOfExamplesTest(unittest.TestCase):
    def test_thirty_copies_and_one_broken_job(self):
        with ts.Scratch() as d:
            jobs = []
            for i in range(30):
                job = os.path.join(d, "job%02d" % i)
                ts.copy_job(os.path.join(ts.EXAMPLES, "job"), job)
                jobs.append(job)
            broken = os.path.join(d, "broken job")  # a blank in the name, too
            ts.copy_job(os.path.join(ts.EXAMPLES, "job"), broken)
            os.remove(os.path.join(broken, "Params.txt"))
            jobs.insert(17, broken)

            done = batch("-j", "5", "example", "240", *jobs)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertEqual(done.stderr, "")  # no progress bar off a terminal
            rows, summary = parse(done.stdout)
            self.assertEqual([r["job"] for r in rows], jobs)
            self.assertEqual(summary, "31 jobs: 30 ok, 1 failed")

            failed = [r for r in rows if r["outcome"] == "failed"]
            self.assertEqual(len(failed), 1)
            self.assertEqual(failed[0]["job"], broken)
            self.assertEqual(failed[0]["message"],
                             ts.read_text(os.path.join(broken, "ReturnMsg.txt")))
            self.assertIn("Params.txt", failed[0]["message"])
            for row in rows:
                if row is failed[0]:
                    continue
                lines = ts.read_text(os.path.join(row["job"], "Time.txt")).count("\n")
                self.assertEqual(int(row["rows"]), lines)
                self.assertGreater(lines, 500)
                self.assertGreater(float(row["wall"]), 0.0)
                self.assertIsNone(row["message"])

    def test_job_directories_read_from_standard_input(self):
        with ts.Scratch() as d:
            jobs = [os.path.join(d, name) for name in ("a", "b")]
            for job in jobs:
                ts.copy_job(os.path.join(ts.EXAMPLES, "job"), job)
            done = batch("example", "240", stdin="\n".join(jobs) + "\n")
            self.assertEqual(done.returncode, 0, done.stderr)
            rows, summary = parse(done.stdout)
            self.assertEqual([(r["job"], r["outcome"]) for r in rows],
                             [(jobs[0], "ok"), (jobs[1], "ok")])
            self.assertEqual(summary, "2 jobs: 2 ok, 0 failed")

    def test_progress_bar_on_a_terminal(self):
        with ts.Scratch() as d:
            ts.copy_job(os.path.join(ts.EXAMPLES, "job"), d)
            leader, follower = pty.openpty()
            try:
                done = subprocess.run([BATCH, "--program", ts.BINARY, "example", "240", d],
                                      stdout=subprocess.PIPE, stderr=follower, text=True,
                                      timeout=600)
                os.close(follower)
                follower = None
                bar = b""
                while True:
                    try:
                        chunk = os.read(leader, 65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    bar += chunk
            finally:
                if follower is not None:
                    os.close(follower)
                os.close(leader)
            self.assertEqual(done.returncode, 0)
            self.assertIn(b"100%", bar)
            self.assertEqual(parse(done.stdout)[1], "1 jobs: 1 ok, 0 failed")


class OutcomeTest(unittest.TestCase):
    """How one job's end becomes its table line, with stand-ins for the program."""

    cases = [
        # name, the stand-in's script, outcome, message
        ("results, no message", "printf '0\\n1\\n2\\n' > Time.txt", "ok", None),
        ("a job's failure", "printf 'File not found.' > ReturnMsg.txt", "failed",
         "File not found."),
        ("a cycle found", "printf 'Limit cycle found successfully!' > ReturnMsg.txt; "
                          "printf '0\\n1\\n' > Time.txt", "ok",
         "Limit cycle found successfully!"),
        ("the seed kept", "printf 'BVS does not converge! Using seed instead.' > ReturnMsg.txt",
         "failed", "BVS does not converge! Using seed instead."),
        ("a message of two lines", "printf 'one\\ttwo\\nthree' > ReturnMsg.txt", "failed",
         "one two three"),
        ("an exit status", "echo 'cannot write ReturnMsg.txt' >&2; exit 1", "failed",
         "exit status 1: cannot write ReturnMsg.txt"),
    ]

    def test_outcomes(self):
        for name, script, outcome, message in self.cases:
            with self.subTest(name), ts.Scratch() as d:
                job = os.path.join(d, "job")
                os.mkdir(job)
                done = batch("m", "24", job, program=fake_program(d, script))
                self.assertEqual(done.returncode, 0 if outcome == "ok" else 1, done.stdout)
                (row,), _ = parse(done.stdout)
                self.assertEqual((row["outcome"], row["message"]), (outcome, message))

    def test_an_earlier_jobs_message_does_not_count(self):
        with ts.Scratch() as d:
            job = os.path.join(d, "job")
            ts.copy_job(os.path.join(ts.EXAMPLES, "job"), job)
            with open(os.path.join(job, "ReturnMsg.txt"), "w", encoding="utf-8") as f:
                f.write("an earlier job's message")
            done = batch("example", "240", job)
            self.assertEqual(done.returncode, 0, done.stdout)
            (row,), _ = parse(done.stdout)
            self.assertEqual((row["outcome"], row["message"]), ("ok", None))

    def test_arguments_reach_the_program(self):
        with ts.Scratch() as d:
            job = os.path.join(d, "job")
            os.mkdir(job)
            program = fake_program(d, "printf '%s|' \"$@\" > ReturnMsg.txt")
            done = batch("--mode", "final", "my model", "2.4e2", job, program=program)
            (row,), _ = parse(done.stdout)
            self.assertEqual(row["message"], "my model|2.4e2|final|")

    def test_missing_directory_and_wrong_command_lines(self):
        with ts.Scratch() as d:
            done = batch("example", "240", os.path.join(d, "nowhere"))
            self.assertEqual(done.returncode, 1)
            (row,), summary = parse(done.stdout)
            self.assertEqual((row["outcome"], row["message"]), ("failed", "no such directory"))
        for args in (["example"], ["--jobs"], ["--bogus", "m", "1", "/tmp"]):
            with self.subTest(args):
                done = subprocess.run([BATCH, *args], capture_output=True, text=True,
                                      stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(done.returncode, 2)
                self.assertNotEqual(done.stderr, "")
        done = subprocess.run([BATCH, "--help"], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertIn("--sshlogin", done.stdout)


# A stand-in for ssh that GNU parallel calls (PARALLEL_SSH): it logs the host, drops ssh's
# options, and runs the command on this machine; the host "down" cannot be reached. Like a
# real login it sets SHELL to the user's login shell: parallel's remote side runs the job in
# $SHELL, and a test run (under CI, say) may have no SHELL of its own.
FAKE_SSH = r"""#!/bin/bash
SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
export SHELL=${SHELL:-/bin/sh}
while [ $# -gt 0 ]; do
  case $1 in
    -l|-p|-o|-i|-S) shift 2 ;;
    -*) shift ;;
    *) host=$1; shift; [ "${1:-}" = "--" ] && shift; break ;;
  esac
done
echo "$host" >> "$(dirname "$0")/hosts.log"
if [ "$host" = down ]; then
  echo "ssh: connect to host down port 22: Connection refused" >&2
  exit 255
fi
exec bash -c "$*"
"""


class SshLoginTest(unittest.TestCase):
    """-S hands the jobs to GNU parallel's --sshlogin; here over a stand-in for ssh."""

    def run_over(self, d, logins, count):
        ssh = os.path.join(d, "ssh")
        with open(ssh, "w", encoding="utf-8") as f:
            f.write(FAKE_SSH)
        os.chmod(ssh, 0o755)
        jobs = ["job%d" % i for i in range(count)]
        for job in jobs:
            ts.copy_job(os.path.join(ts.EXAMPLES, "job"), os.path.join(d, job))
        done = subprocess.run([BATCH, "--program", ts.BINARY, "-S", logins, "example", "240",
                               *jobs], cwd=d, capture_output=True, text=True, timeout=600,
                              env=dict(os.environ, PARALLEL_SSH=ssh))
        hosts = ts.read_text(os.path.join(d, "hosts.log")).split()
        return done, [os.path.join(d, job) for job in jobs], hosts

    def test_jobs_spread_over_machines_with_absolute_paths(self):
        with ts.Scratch() as d:
            done, jobs, hosts = self.run_over(d, "2/node1,1/node2", 6)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            rows, summary = parse(done.stdout)
            self.assertEqual([r["job"] for r in rows], jobs)
            self.assertEqual(summary, "6 jobs: 6 ok, 0 failed")
            self.assertLessEqual(set(hosts), {"node1", "node2"})
            for job in jobs:
                self.assertTrue(os.path.exists(os.path.join(job, "Time.txt")), job)

    def test_a_machine_that_cannot_be_reached_still_gives_every_line(self):
        with ts.Scratch() as d:
            done, jobs, hosts = self.run_over(d, "1/node1,1/down", 4)
            self.assertIn("down", hosts)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            rows, summary = parse(done.stdout)
            self.assertEqual([r["job"] for r in rows], jobs)
            for row in rows:
                ran = os.path.exists(os.path.join(row["job"], "Time.txt"))
                self.assertEqual(row["outcome"], "ok" if ran else "failed", row)
                if not ran:
                    self.assertRegex(row["message"], r"^no outcome came back \(GNU parallel")
            failed = sum(r["outcome"] == "failed" for r in rows)
            self.assertGreater(failed, 0)
            self.assertEqual(summary, "4 jobs: %d ok, %d failed" % (4 - failed, failed))


if __name__ == "__main__":
    unittest.main()
