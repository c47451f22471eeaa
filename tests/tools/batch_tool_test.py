"""tools/zelquin-batch: many job directories run at once, one table line per job in the
order given, exactly the failed jobs reported with their messages, and the exit status."""

import os
import pty
import re
import signal
import stat
import subprocess
import time
import unittest

import tool_support as ts

BATCH = os.path.join(ts.TOOLS, "zelquin-batch")
LINE = re.compile(r"^(?P<job>.+?) +(?P<outcome>ok|failed|stopped) +(?P<rows>\d+|-) +"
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


def job_directory(path, settings=""):
    """A job directory for a stand-in program: only its Settings.txt, which every job
    needs before it starts."""
    os.mkdir(path)
    with open(os.path.join(path, "Settings.txt"), "w", encoding="utf-8") as f:
        f.write(settings)
    return path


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
            # No progress bar off a terminal (a machine with less than 10 GB available
            # gets a line that lowers -j: five jobs of 2048 MB each do not fit).
            self.assertNotIn("%", done.stderr)
            self.assertTrue(done.stderr == "" or "-j 5 lowered to" in done.stderr, done.stderr)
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
                job = job_directory(os.path.join(d, "job"))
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
            job = job_directory(os.path.join(d, "job"))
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


class JobDirectoryTest(unittest.TestCase):
    """Each job runs in the directory its name gives and nowhere else, whatever the name
    holds, and each reports its own end."""

    def example(self, directory):
        ts.copy_job(os.path.join(ts.EXAMPLES, "job"), directory)

    def assertRanIn(self, row, directory):
        self.assertEqual(row["outcome"], "ok", row)
        self.assertFalse(os.path.exists(os.path.join(directory, "Settings.txt")), directory)
        lines = ts.read_text(os.path.join(directory, "Time.txt")).count("\n")
        self.assertEqual(int(row["rows"]), lines)

    def test_names_that_look_like_options_or_hold_tabs_and_newlines(self):
        with ts.Scratch() as d, ts.Scratch() as home:
            # Jobs that a wrong reading of a name would run instead: in $HOME, in the
            # batch's own directory, and in a CDPATH entry that has a directory "a".
            for decoy in (home, d, os.path.join(home, "a")):
                self.example(decoy)
            names = ["--", "-", "-x", "a", "tab\there", "new\nline", "é blank"]
            for name in names:
                self.example(os.path.join(d, name))
            done = subprocess.run([BATCH, "--program", ts.BINARY, "example", "24", *names],
                                  cwd=d, capture_output=True, text=True, timeout=600,
                                  env=dict(os.environ, HOME=home, CDPATH=home, OLDPWD=home))
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            rows, summary = parse(done.stdout)
            shown = ["--", "-", "-x", "a", "$'tab\\there'", "$'new\\nline'", "é blank"]
            self.assertEqual([r["job"] for r in rows], shown)
            self.assertEqual(summary, "7 jobs: 7 ok, 0 failed")
            for row, name in zip(rows, names):
                self.assertRanIn(row, os.path.join(d, name))
            for decoy in (home, d, os.path.join(home, "a")):
                self.assertTrue(os.path.exists(os.path.join(decoy, "Settings.txt")), decoy)

    def test_names_from_standard_input_ended_by_nul(self):
        with ts.Scratch() as d:
            names = [os.path.join(d, "new\nline"), os.path.join(d, "plain")]
            for name in names:
                self.example(name)
            done = batch("-0", "example", "24", stdin="".join(n + "\0" for n in names))
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            rows, _ = parse(done.stdout)
            for row, name in zip(rows, names):
                self.assertRanIn(row, name)

    def test_a_directory_listed_twice_runs_once(self):
        with ts.Scratch() as d:
            self.example(os.path.join(d, "a"))
            self.example(os.path.join(d, "b"))
            os.symlink("a", os.path.join(d, "link"))
            names = ["a", "./a", "b", "link", os.path.join(d, "a") + "/", "b"]
            done = subprocess.run([BATCH, "--program", ts.BINARY, "example", "24", *names],
                                  cwd=d, capture_output=True, text=True, timeout=600)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            rows, summary = parse(done.stdout)
            self.assertEqual(summary, "6 jobs: 2 ok, 4 failed")
            self.assertEqual([r["job"] for r in rows], names)
            self.assertRanIn(rows[0], os.path.join(d, "a"))
            self.assertRanIn(rows[2], os.path.join(d, "b"))
            for row, first in zip([rows[i] for i in (1, 3, 4, 5)], (1, 1, 1, 3)):
                self.assertEqual((row["outcome"], row["rows"], row["wall"], row["message"]),
                                 ("failed", "-", "-", "not run: the same directory as job "
                                  "%d of the list" % first))

    def test_directories_that_cannot_be_entered(self):
        with ts.Scratch() as d:
            os.chmod(d, 0o755)
            locked = os.path.join(d, "locked")
            self.example(locked)
            os.chmod(locked, 0)
            with open(os.path.join(d, "file"), "w", encoding="utf-8"):
                pass
            command = [BATCH, "--program", ts.BINARY, "example", "24", locked,
                       os.path.join(d, "file"), os.path.join(d, "nowhere"), ""]
            if os.geteuid() == 0:  # root enters every directory: run as nobody
                command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                           *command]
            done = subprocess.run(command, capture_output=True, text=True, timeout=600)
            os.chmod(locked, 0o755)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            rows, _ = parse(done.stdout)
            self.assertEqual([(r["job"], r["outcome"], r["message"]) for r in rows], [
                (locked, "failed", "cannot enter the directory: Permission denied"),
                (os.path.join(d, "file"), "failed", "not a directory"),
                (os.path.join(d, "nowhere"), "failed", "no such directory"),
                ("''", "failed", "an empty name"),
            ])
            self.assertTrue(os.path.exists(os.path.join(locked, "Settings.txt")))

    def test_only_the_files_this_run_wrote_count(self):
        with ts.Scratch() as d:
            done, failed = os.path.join(d, "done"), os.path.join(d, "failed")
            for job in (done, failed):
                ts.run_example("job", job)
            # A second run of each: one that does nothing, one that fails on a missing
            # input; the first run's Time.txt is there beside them.
            done_run = batch("--mode", "final", "example", "240", done)
            self.example(failed)
            os.remove(os.path.join(failed, "Params.txt"))
            failed_run = batch("example", "240", failed)
            (row,), summary = parse(done_run.stdout)
            self.assertEqual((row["outcome"], row["rows"], row["message"]),
                             ("ok", "-", "did nothing (mode final)"))
            (row,), summary = parse(failed_run.stdout)
            self.assertEqual((row["outcome"], row["rows"]), ("failed", "-"))
            self.assertIn("Params.txt", row["message"])


class StoppedJobTest(unittest.TestCase):
    """A job ended by a signal is shown as stopped, with the signal, and with the message
    of a ReturnMsg.txt that it wrote on its way out."""

    cases = [
        # name, the stand-in's script, outcome, message
        ("killed", "kill -TERM $$", "stopped", "SIGTERM"),
        ("a message, then the signal",
         "printf 'Stopped by SIGINT at t = 3 h.' > ReturnMsg.txt; kill -INT $$", "stopped",
         "SIGINT: Stopped by SIGINT at t = 3 h."),
        ("a shell's 128 + N", "exit 129", "stopped", "SIGHUP"),
        ("the CPU time limit", "exit 152", "stopped", "SIGXCPU"),
        ("a crash", "kill -SEGV $$", "failed", "crashed: SIGSEGV"),
    ]

    def test_outcomes(self):
        with ts.Scratch() as d:
            jobs = []
            for i, (_, script, _, _) in enumerate(self.cases):
                job = job_directory(os.path.join(d, "job%d" % i))
                with open(os.path.join(job, "run.sh"), "w", encoding="utf-8") as f:
                    f.write(script)
                jobs.append(job)
            ok = job_directory(os.path.join(d, "ok"))
            with open(os.path.join(ok, "run.sh"), "w", encoding="utf-8") as f:
                f.write("printf '0\\n' > Time.txt")
            done = batch("m", "24", ok, *jobs, program=fake_program(d, ". ./run.sh"))
            self.assertEqual(done.returncode, 1, done.stdout)
            rows, summary = parse(done.stdout)
            self.assertEqual(rows[0]["outcome"], "ok")
            for row, (name, _, outcome, message) in zip(rows[1:], self.cases):
                with self.subTest(name):
                    self.assertEqual((row["outcome"], row["message"]), (outcome, message))
            self.assertEqual(summary, "6 jobs: 1 ok, 1 failed, 4 stopped")

    def test_the_program_stopped_while_it_integrates(self):
        with ts.Scratch() as d:
            job = os.path.join(d, "job")
            self.assertIsNone(ts.run_example("job", job))
            ts.copy_job(os.path.join(ts.EXAMPLES, "job"), job)
            # A job of a second or more, sent SIGTERM a moment after it starts, beside the
            # results of the run before.
            program = fake_program(d, "(sleep 0.3; kill -TERM $$) & exec %s \"$@\""
                                   % ts.BINARY)
            done = batch("example", "240000", job, program=program)
            self.assertEqual(done.returncode, 1, done.stdout)
            (row,), summary = parse(done.stdout)
            self.assertEqual((row["outcome"], row["rows"]), ("stopped", "-"), row)
            self.assertRegex(row["message"], r"^SIGTERM(: .*)?$")
            self.assertEqual(summary, "1 jobs: 0 ok, 0 failed, 1 stopped")


class BeforeTheStartTest(unittest.TestCase):
    """What is wrong with a job that can be seen before it starts is said in its row, and
    the batch fits its jobs' memory limits into the memory there is."""

    def test_a_directory_that_was_run_already(self):
        with ts.Scratch() as d:
            job = os.path.join(d, "job")
            self.assertIsNone(ts.run_example("job", job))
            before = {name: os.stat(os.path.join(job, name)).st_mtime_ns
                      for name in os.listdir(job)}
            done = batch("example", "240", job)
            self.assertEqual(done.returncode, 1, done.stdout)
            (row,), _ = parse(done.stdout)
            self.assertEqual((row["outcome"], row["rows"], row["wall"], row["message"]),
                             ("failed", "-", "-", "no Settings.txt: already run?"))
            self.assertEqual({name: os.stat(os.path.join(job, name)).st_mtime_ns
                              for name in os.listdir(job)}, before)  # not run at all

    def test_jobs_at_their_memory_limit_lower_the_jobs_at_once(self):
        # Each stand-in job holds a lock directory while it runs: two at once would meet.
        script = ("mkdir ../lock 2>/dev/null || { echo overlap > ReturnMsg.txt; exit 0; }; "
                  "sleep 0.05; rmdir ../lock; echo 0 > Time.txt")
        for limit, note in (("1e7", "zelquin-batch: -j 4 lowered to 1: each job may hold up "
                                    "to 10000000 MB"),
                            ("1", None)):
            with self.subTest(limit=limit), ts.Scratch() as d:
                jobs = [job_directory(os.path.join(d, "job%d" % i),
                                      "solver=ode45\nmaxMemoryMB=%s\n" % limit)
                        for i in range(4)]
                done = batch("-j", "4", "m", "24", *jobs, program=fake_program(d, script))
                rows, summary = parse(done.stdout)
                if note is None:
                    self.assertEqual(done.stderr, "")
                else:
                    self.assertTrue(done.stderr.startswith(note), done.stderr)
                    self.assertEqual(done.stderr.count("\n"), 1)
                    self.assertEqual(summary, "4 jobs: 4 ok, 0 failed")


class BatchStopTest(unittest.TestCase):
    """zelquin-batch stopped by a signal starts no further job, lets the running ones end,
    prints the table and ends by that signal."""

    def start(self, d, count=5, script="touch ../started.$$; exec sleep 60", ignored=None):
        jobs = [job_directory(os.path.join(d, "job%d" % i)) for i in range(count)]
        program = fake_program(d, script)
        process = subprocess.Popen([BATCH, "--program", program, "-j", "2", "m", "24", *jobs],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True,
                                   preexec_fn=ignored and (lambda: signal.signal(ignored,
                                                                                 signal.SIG_IGN)))
        # Wait until two jobs run (a generous bound: nothing here is timed).
        for _ in range(6000):
            if len([n for n in os.listdir(d) if n.startswith("started.")]) >= 2:
                break
            time.sleep(0.01)
        return process

    def assertStoppedTable(self, stdout, signal_name):
        rows, summary = parse(stdout)
        self.assertEqual(summary, "5 jobs: 0 ok, 0 failed, 5 stopped")
        running = [r for r in rows if r["wall"] != "-"]
        self.assertEqual(len(running), 2, rows)
        for row in rows:
            self.assertEqual(row["outcome"], "stopped")
            if row in running:
                self.assertEqual(row["message"], signal_name)
            else:
                self.assertEqual(row["message"], "not started: zelquin-batch got " + signal_name)

    def test_a_signal_to_the_whole_process_group(self):
        with ts.Scratch() as d:
            process = self.start(d)
            os.killpg(process.pid, signal.SIGINT)
            stdout, _ = process.communicate(timeout=300)
            self.assertEqual(process.returncode, -signal.SIGINT)
            self.assertStoppedTable(stdout, "SIGINT")

    def test_a_signal_to_the_batch_alone_is_passed_on(self):
        with ts.Scratch() as d:
            process = self.start(d)
            os.kill(process.pid, signal.SIGTERM)
            stdout, _ = process.communicate(timeout=300)
            self.assertEqual(process.returncode, -signal.SIGTERM)
            self.assertStoppedTable(stdout, "SIGTERM")


    def test_a_signal_the_batch_was_started_to_ignore(self):
        # As under nohup: the batch, its workers and its jobs all go on ignoring SIGHUP.
        with ts.Scratch() as d:
            process = self.start(d, 2, "touch ../started.$$; sleep 0.5; echo 0 > Time.txt",
                                 ignored=signal.SIGHUP)
            os.killpg(process.pid, signal.SIGHUP)
            stdout, _ = process.communicate(timeout=300)
            self.assertEqual(process.returncode, 0, stdout)
            self.assertEqual(parse(stdout)[1], "2 jobs: 2 ok, 0 failed")


class VersionTest(unittest.TestCase):
    def test_the_version_of_the_source_tree(self):
        program = subprocess.run([ts.BINARY, "--version"], capture_output=True, text=True)
        number = program.stdout.split()[1]
        head = subprocess.run(["git", "-C", ts.SOURCE_DIR, "rev-parse", "--short=12", "HEAD"],
                              capture_output=True, text=True).stdout.strip()
        for tool in ("zelquin-batch", "zelquin-plot"):
            with self.subTest(tool):
                done = subprocess.run([os.path.join(ts.TOOLS, tool), "--version"],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                commit = head or "unknown"
                self.assertRegex(done.stdout, r"^%s %s \(commit %s(-dirty)?\)\n$"
                                 % (tool, re.escape(number), commit))


# A stand-in for ssh that GNU parallel calls (PARALLEL_SSH): it logs the host, drops ssh's
# options, and runs the command on this machine; the host "down" cannot be reached. Like a
# real login it sets SHELL to the user's login shell: parallel's remote side runs the job in
# $SHELL, and a test run (under CI, say) may have no SHELL of its own. It starts the command
# in / rather than here, as a login starts elsewhere.
FAKE_SSH = r"""#!/bin/bash
SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
export SHELL=${SHELL:-/bin/sh}
log=$(dirname "$0")/hosts.log
cd /
while [ $# -gt 0 ]; do
  case $1 in
    -l|-p|-o|-i|-S) shift 2 ;;
    -*) shift ;;
    *) host=$1; shift; [ "${1:-}" = "--" ] && shift; break ;;
  esac
done
echo "$host" >> "$log"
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
        return done, jobs, hosts

    def test_jobs_spread_over_machines_with_absolute_paths(self):
        with ts.Scratch() as d:
            # The remote side starts elsewhere: only an absolute path finds the job there.
            done, jobs, hosts = self.run_over(d, "2/node1,1/node2", 6)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            rows, summary = parse(done.stdout)
            self.assertEqual([r["job"] for r in rows], jobs)  # as they were given
            self.assertEqual(summary, "6 jobs: 6 ok, 0 failed")
            self.assertLessEqual(set(hosts), {"node1", "node2"})
            for job in jobs:
                self.assertTrue(os.path.exists(os.path.join(d, job, "Time.txt")), job)

    def test_a_machine_that_cannot_be_reached_still_gives_every_line(self):
        with ts.Scratch() as d:
            done, jobs, hosts = self.run_over(d, "1/node1,1/down", 4)
            self.assertIn("down", hosts)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            rows, summary = parse(done.stdout)
            self.assertEqual([r["job"] for r in rows], jobs)
            for row in rows:
                ran = os.path.exists(os.path.join(d, row["job"], "Time.txt"))
                self.assertEqual(row["outcome"], "ok" if ran else "failed", row)
                if not ran:
                    self.assertRegex(row["message"], r"^no outcome came back \(GNU parallel")
            failed = sum(r["outcome"] == "failed" for r in rows)
            self.assertGreater(failed, 0)
            self.assertEqual(summary, "4 jobs: %d ok, %d failed" % (4 - failed, failed))


if __name__ == "__main__":
    unittest.main()
