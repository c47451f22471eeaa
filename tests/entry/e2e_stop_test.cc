// The built program stopped by signals: each stop signal asks the job to stop, which it does
// where it is, reporting the signal and how far it got, and then ends as that signal would;
// a second signal ends it at once; the other signals keep their default action. And result
// names that are links: replaced, never written through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "entry/stop_message.h"
#include "entry/stop_signals.h"
#include "entry/zelquin.h"
#include "platform/messages.h"
#include "stop_checks.h"

namespace zelquin::e2e {
namespace {

namespace fs = std::filesystem;

// A job of a million hours: seconds of integration, far more than any stop here waits.
const std::vector<std::string> kLongRun = {kModel, "1000000"};

// Polls `done` until it holds or `seconds` pass; whether it held.
bool waitUntil(const std::function<bool()>& done, double seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Whether the job has read (and deleted) every input: it is integrating or searching.
bool inputsConsumed(const JobDirectory& dir) {
  for (const std::string& name : kJobInputs) {
    if (dir.file(name)) return false;
  }
  return true;
}

// The files the standard job keeps: the model's own.
Files modelFiles() {
  Files files;
  for (const auto& [name, bytes] : standardJob()) {
    if (name.starts_with(kModel + ".")) files[name] = bytes;
  }
  return files;
}

std::string describe(const Outcome& outcome) {
  return (outcome.exitStatus ? "exit status " + std::to_string(*outcome.exitStatus)
                             : "signal " + std::to_string(outcome.signal.value_or(0))) +
         ", standard error \"" + outcome.err + "\"";
}

// The standard job, started, and stopped by `signal` once it integrates.
struct StoppedJob {
  Outcome outcome;
  Files files;
};
StoppedJob stopWhileIntegrating(int signal) {
  JobDirectory dir;
  dir.put(standardJob());
  const pid_t pid = dir.start(kLongRun);
  EXPECT_TRUE(waitUntil([&] { return inputsConsumed(dir); }));
  ::kill(pid, signal);
  StoppedJob stopped{dir.wait(pid), {}};
  stopped.files = dir.contents();
  return stopped;
}

// The message of a job stopped at time t of the long run, whatever t.
void expectStoppedWhileIntegrating(const Files& files, const std::string& signal) {
  ASSERT_EQ(files.count("ReturnMsg.txt"), 1U);
  const std::string& message = files.at("ReturnMsg.txt");
  const std::string lead = "Stopped by " + signal + " at t = ";
  const std::string tail = " h of the run from 0 to 1000000 h. No result file was replaced.";
  ASSERT_TRUE(message.starts_with(lead) && message.ends_with(tail)) << message;
  const double reached = std::atof(message.substr(lead.size()).c_str());
  EXPECT_GE(reached, 0);
  EXPECT_LT(reached, 1000000);
  // The inputs are consumed, nothing else is written, and no temporary is left.
  Files expected = modelFiles();
  expected["ReturnMsg.txt"] = message;
  EXPECT_EQ(files, expected);
}

TEST(StopTest, EachStopSignalEndsTheIntegrationWithItsMessageAndAsThatSignal) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalName(signal));
    const StoppedJob stopped = stopWhileIntegrating(signal);
    EXPECT_EQ(stopped.outcome.signal, signal) << describe(stopped.outcome);
    EXPECT_EQ(stopped.outcome.out + stopped.outcome.err, "");
    expectStoppedWhileIntegrating(stopped.files, signalName(signal));
  }
}

// A CPU time limit (ulimit -t) sends SIGXCPU: the job stops and reports like the others,
// and exits with 152, the status the shell shows for that signal, leaving no core file.
TEST(StopTest, ACpuTimeLimitEndsTheJobWithStatus152AndItsMessage) {
  JobDirectory dir;
  dir.put(standardJob());
  StartOptions options;
  options.cpuSeconds = rlimit{1, 10};
  const Outcome outcome = dir.wait(dir.start(kLongRun, {}, std::nullopt, options));
  EXPECT_EQ(outcome.exitStatus, kExitCpuLimit) << describe(outcome);
  expectStoppedWhileIntegrating(dir.contents(), "SIGXCPU");
}

// A second stop signal while the first is being dealt with ends the job at once, with no
// message. Both are sent while the job is held (SIGSTOP), so both wait for it to go on.
TEST(StopTest, ASecondStopSignalEndsTheJobAtOnce) {
  JobDirectory dir;
  dir.put(standardJob());
  const pid_t pid = dir.start(kLongRun);
  ASSERT_TRUE(waitUntil([&] { return inputsConsumed(dir); }));
  ::kill(pid, SIGSTOP);
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGINT);
  ::kill(pid, SIGCONT);
  const Outcome outcome = dir.wait(pid);
  ASSERT_TRUE(outcome.signal) << describe(outcome);
  EXPECT_TRUE(*outcome.signal == SIGTERM || *outcome.signal == SIGINT) << describe(outcome);
  EXPECT_EQ(dir.contents(), modelFiles());
}

// SIGQUIT and SIGPIPE keep their default action: the job ends at once, with no message.
TEST(StopTest, QuitAndPipeSignalsKeepTheirDefault) {
  for (const int signal : {SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(signal);
    const StoppedJob stopped = stopWhileIntegrating(signal);
    EXPECT_EQ(stopped.outcome.signal, signal) << describe(stopped.outcome);
    EXPECT_EQ(stopped.files, modelFiles());
  }
}

// A stop signal that the job was started with ignored (nohup ignores SIGHUP) stays ignored.
TEST(StopTest, AStopSignalIgnoredAtTheStartStaysIgnored) {
  JobDirectory dir;
  dir.put(standardJob());
  StartOptions options;
  options.ignored = {SIGHUP};
  const pid_t pid = dir.start(kLongRun, {}, std::nullopt, options);
  ASSERT_TRUE(waitUntil([&] { return inputsConsumed(dir); }));
  ::kill(pid, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(pid, SIGTERM);
  const Outcome outcome = dir.wait(pid);
  EXPECT_EQ(outcome.signal, SIGTERM) << describe(outcome);
  expectStoppedWhileIntegrating(dir.contents(), "SIGTERM");
}

// A search stopped while it solves (or while it reads its seed) gives its seed back and
// says so.
TEST(StopTest, AStoppedSearchGivesItsSeedBack) {
  const Files job = seededSearchJob(2400);
  JobDirectory dir;
  dir.put(job);
  const pid_t pid = dir.start({kModel, "2400"});
  ASSERT_TRUE(waitUntil([&] { return inputsConsumed(dir); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGTERM);
  const Outcome outcome = dir.wait(pid);
  const Files after = dir.contents();
  if (outcome.exitStatus == kExitOk) GTEST_SKIP() << "the search was over before the stop";
  EXPECT_EQ(outcome.signal, SIGTERM) << describe(outcome);
  EXPECT_EQ(after.at("Time.txt"), job.at("Time.txt"));
  EXPECT_EQ(after.at("Data.txt"), job.at("Data.txt"));
  ASSERT_EQ(after.count("ReturnMsg.txt"), 1U);
  const std::string& message = after.at("ReturnMsg.txt");
  EXPECT_TRUE(message.starts_with("Stopped by SIGTERM during the limit-cycle search over the "
                                  "seed's range from 0 to 2400 h.") ||
              message.starts_with("Stopped by SIGTERM while the inputs were read"))
      << message;
  EXPECT_TRUE(message.ends_with(" still hold the seed.") ||
              message.ends_with(" still holds the seed."))
      << message;
}

// A link at a result name is replaced by the result, never written through: the model's
// output list that a link named "Data.txt" points at, or a file outside the directory,
// keeps what it held. Inputs are read through links, and the link is what is deleted.
TEST(StopTest, ResultNamesThatAreLinksAreReplacedNotWrittenThrough) {
  const ScopedTempDir outside;
  const Files job = largeJob();
  JobDirectory cleanDir;
  cleanDir.put(job);
  ASSERT_EQ(cleanDir.run({kModel, "48"}).exitStatus, kExitOk);
  const Files completed = cleanDir.contents();

  for (const std::string& name : kResultNames) {
    // An input must read as one: its link points at a copy of it outside.
    const bool input = job.count(name) != 0;
    for (const bool inside : input ? std::vector<bool>{false} : std::vector<bool>{true, false}) {
      SCOPED_TRACE(name + (inside ? " links to m.ops" : " links outside the directory"));
      JobDirectory dir;
      Files files = job;
      files.erase(name);
      dir.put(files);
      const fs::path target = inside ? dir.path() / (kModel + ".ops") : outside.path() / name;
      if (!inside) std::ofstream(target, std::ios::binary) << (input ? job.at(name) : "mine\n");
      const std::string before = readBytes(target);
      fs::create_symlink(target, dir.path() / name);
      const Outcome outcome = dir.run({kModel, "48"});
      EXPECT_EQ(outcome.exitStatus, kExitOk) << describe(outcome);
      EXPECT_FALSE(fs::is_symlink(dir.path() / name));
      EXPECT_EQ(readBytes(target), before) << "written through";
      EXPECT_EQ(dir.contents(), completed);
    }
  }
}

// "ReturnMsg.txt" as a link: the message of a failed job, and the status of a search, are
// new files in its place.
TEST(StopTest, AReturnMsgLinkIsReplacedByTheMessage) {
  const ScopedTempDir outside;
  const fs::path target = outside.path() / "elsewhere.txt";
  Files failing = standardJob();
  failing.erase("Settings.txt");
  for (const Files& job : {failing, seededSearchJob(24)}) {
    std::ofstream(target, std::ios::binary) << "the host's own file";
    JobDirectory dir;
    dir.put(job);
    fs::create_symlink(target, dir.path() / "ReturnMsg.txt");
    const Outcome outcome = dir.run({kModel, "24"});
    EXPECT_EQ(outcome.exitStatus, kExitOk) << describe(outcome);
    EXPECT_FALSE(fs::is_symlink(dir.path() / "ReturnMsg.txt"));
    const std::string message = dir.file("ReturnMsg.txt").value_or("");
    EXPECT_TRUE(message == messages::kFileNotFound || message == messages::kLimitCycleFound)
        << message;
    EXPECT_EQ(readBytes(target), "the host's own file");
  }
}

// A result whose writing fails (here at a file size limit) is deleted: a link is removed,
// and the file outside that it pointed at is whole, not cut.
TEST(StopTest, AFailedWriteRemovesTheLinkAndLeavesItsTargetWhole) {
  const ScopedTempDir outside;
  const fs::path target = outside.path() / "kept.txt";
  const std::string before(300 * 1024, 'k');
  std::ofstream(target, std::ios::binary) << before;
  JobDirectory dir;
  dir.put(largeJob());
  fs::create_symlink(target, dir.path() / "Data.txt");
  const Outcome outcome = dir.run({kModel, "48"}, {30, 100 * 1024});
  EXPECT_EQ(outcome.exitStatus, kExitOk) << describe(outcome);
  EXPECT_EQ(dir.file("ReturnMsg.txt").value_or(""),
            "Cannot write to \"Data.txt\": File too large.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "Data.txt")));
  EXPECT_EQ(readBytes(target), before);
}

}  // namespace
}  // namespace zelquin::e2e
