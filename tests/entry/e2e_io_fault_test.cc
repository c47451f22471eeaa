// The built program in a working directory that fails it: read-only, full, under a file size
// limit, and with pipes or directories where its files should be. Each job must end with its
// message in "ReturnMsg.txt" or, when that cannot be written, on standard error with a
// failing status; never hang, never be killed, never leave a half-written result.
//
// Mounts are made in a mount namespace of the test process's own: nobody else sees them and
// they vanish with the process, even one that crashes; each test also unmounts its own on
// the way out, pass or fail. Without the privilege to mount, those tests are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "entry/zelquin.h"

namespace zelquin::e2e {
namespace {

const std::vector<std::string> kArgs = {kModel, "48"};
const std::vector<std::string> kArgsOf2400 = {kModel, "2400"};

// The result files in the order they are written, and the names a job reads in the order
// it reads them (the deleted ones are kJobInputs).
const std::vector<std::string> kResultOrder = {"Time.txt", "Data.txt", "LD.txt",
                                               "Temp.txt", "Vern.txt", "ParamVals.txt"};
const std::vector<std::string> kReadOrder = {"Settings.txt", kModel + ".ops",  "Params.txt",
                                             "States.txt",   "LD.txt",         "Temp.txt",
                                             "Vern.txt",     kModel + ".pmpt", kModel + ".stpt"};

// A run that hangs is killed after this long and fails its test.
const RunLimits kQuick{15, std::nullopt};

std::string describe(const Outcome& outcome) {
  std::string text = outcome.exitStatus ? "exit status " + std::to_string(*outcome.exitStatus)
                                        : "killed by signal " + std::to_string(*outcome.signal);
  return text + ", standard error \"" + outcome.err + "\"";
}

bool isDeletedInput(const std::string& name) {
  return std::find(kJobInputs.begin(), kJobInputs.end(), name) != kJobInputs.end();
}

// The directory that a run of the large job leaves when nothing goes wrong.
const Files& completedLargeJob() {
  static const Files completed = [] {
    JobDirectory dir;
    dir.put(largeJob());
    const Outcome outcome = dir.run(kArgs);
    EXPECT_EQ(outcome.exitStatus, kExitOk) << describe(outcome);
    Files files = dir.contents();
    EXPECT_EQ(files.count("ReturnMsg.txt"), 0u) << files["ReturnMsg.txt"];
    return files;
  }();
  return completed;
}

// What the large job leaves when it stopped at result file `failed` with `message`: the
// model's own files, the results before `failed` as a completed run wrote them, `failed`
// only when it was not the job's to delete (`left`: a pipe or directory of that name), and
// the message.
Files stoppedAtResult(const std::string& failed, const std::string& message,
                      const std::optional<std::string>& left = std::nullopt) {
  Files expected = completedLargeJob();
  const auto at = std::find(kResultOrder.begin(), kResultOrder.end(), failed);
  for (auto later = at; later != kResultOrder.end(); ++later) expected.erase(*later);
  if (left) expected[failed] = *left;
  expected["ReturnMsg.txt"] = message;
  return expected;
}

// A run that stopped with its message in "ReturnMsg.txt": a normal exit, a quiet console.
void expectReported(const Outcome& outcome) {
  EXPECT_EQ(outcome.exitStatus, kExitOk) << describe(outcome);
  EXPECT_EQ(outcome.out + outcome.err, "");
}

// A run that could not even write its message: a failing status, and on standard error why
// the message could not be written and the message itself.
void expectUnreportable(const Outcome& outcome, const std::vector<std::string>& mentions) {
  EXPECT_EQ(outcome.exitStatus, kExitUncaught) << describe(outcome);
  for (const std::string& text : mentions) {
    EXPECT_NE(outcome.err.find(text), std::string::npos) << text << " in " << outcome.err;
  }
}

// Why this process cannot mount, or nothing once it has a mount namespace of its own whose
// mounts do not propagate back.
const std::optional<std::string>& cannotMount() {
  static const std::optional<std::string> why = []() -> std::optional<std::string> {
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("no mount namespace of the test's own: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return std::nullopt;
  }();
  return why;
}

// A mount on `target` for one test, unmounted when the test ends however it ends.
class ScopedMount {
 public:
  ScopedMount(const char* source, std::filesystem::path target, const char* type,
              unsigned long flags, const char* data)
      : target_(std::move(target)) {
    if (cannotMount()) {
      error_ = *cannotMount();
    } else if (::mount(source, target_.c_str(), type, flags, data) != 0) {
      error_ = std::string("cannot mount on ") + target_.string() + ": " + std::strerror(errno);
    }
  }
  ~ScopedMount() {
    if (error_.empty() && ::umount2(target_.c_str(), 0) != 0) {
      ::umount2(target_.c_str(), MNT_DETACH);
    }
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  // Why the mount failed; empty when it is in place.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path target_;
  std::string error_;
};

// A read-only working directory: the first deletion of an input fails, and so does the
// message, so the job says both on standard error and leaves every file as it was. Root
// ignores the write bits of a directory, so as root only a read-only mount shows this; as
// another user a directory without write permission does.
TEST(IoFaultTest, ReadOnlyMountLeavesEverythingAndSaysSoOnStandardError) {
  JobDirectory dir;
  dir.put(largeJob());
  const ScopedMount bind(dir.path().c_str(), dir.path(), nullptr, MS_BIND, nullptr);
  if (!bind.error().empty()) GTEST_SKIP() << bind.error();
  if (::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
      0) {
    GTEST_SKIP() << "cannot make the bind mount read-only: " << std::strerror(errno);
  }
  const Outcome outcome = dir.run(kArgs, kQuick);
  expectUnreportable(outcome, {"\"Settings.txt\"", "\"ReturnMsg.txt\"", std::strerror(EROFS)});
  EXPECT_EQ(dir.contents(), largeJob());
}

TEST(IoFaultTest, ReadOnlyDirectoryLeavesEverythingAndSaysSoOnStandardError) {
  JobDirectory dir;
  dir.put(largeJob());
  namespace fs = std::filesystem;
  fs::permissions(dir.path(),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Given back before the directory is removed, whatever the test's end.
  struct Writable {
    const fs::path& path;
    ~Writable() { fs::permissions(path, fs::perms::owner_write, fs::perm_options::add); }
  } writable{dir.path()};
  if (::access(dir.path().c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user writes to directories without write permission (root); the "
                    "read-only mount covers it";
  }
  const Outcome outcome = dir.run(kArgs, kQuick);
  expectUnreportable(outcome, {"\"Settings.txt\"", "\"ReturnMsg.txt\"", std::strerror(EACCES)});
  EXPECT_EQ(dir.contents(), largeJob());
}

// A disk that fills up while "Data.txt" is written: the cut file is deleted, which makes room
// for the message; "Time.txt", written before, stays complete.
TEST(IoFaultTest, FullDiskDeletesTheCutResultAndReportsIt) {
  JobDirectory dir;
  // 192 KiB: the inputs and "Time.txt" fit, "Data.txt" does not.
  const ScopedMount tmpfs("tmpfs", dir.path(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=192k,mode=0755");
  if (!tmpfs.error().empty()) GTEST_SKIP() << tmpfs.error();
  dir.put(largeJob());
  const Outcome outcome = dir.run(kArgs, kQuick);
  expectReported(outcome);
  EXPECT_EQ(dir.contents(),
            stoppedAtResult("Data.txt", "Cannot write to \"Data.txt\": No space left on device."));
}

// Fills the file system that `dir` lies on, to its last byte, with the file "filler".
void fill(const std::filesystem::path& dir) {
  const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(64 * 1024, 'f');
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(fd, block.data(), size) == ssize_t(size)) {
    }
  }
  ::close(fd);
}

// The disk fills up while a limit-cycle search runs, so that its status message cannot be
// written: the message is whole or absent, never an empty file; the "ReturnMsg.txt" of an
// earlier job is removed, so that it does not pass for this one's; the job says so on
// standard error with a failing status; and the seed stays, both files as they were.
TEST(IoFaultTest, AFullDiskDuringASearchKeepsTheSeedAndLeavesNoMessage) {
  const Files job = seededSearchJob(2400);
  JobDirectory dir;
  const ScopedMount tmpfs("tmpfs", dir.path(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755");
  if (!tmpfs.error().empty()) GTEST_SKIP() << tmpfs.error();
  dir.put(job);
  dir.put({{"ReturnMsg.txt", "the message of an earlier job"}});
  const pid_t pid = dir.start(kArgsOf2400, kQuick);
  // Once every input is read and deleted the search has begun; then the disk is full.
  for (int k = 0; k < 10000 && (dir.file("Settings.txt") || dir.file("LD.txt")); ++k) {
    ::usleep(1000);
  }
  fill(dir.path());
  const Outcome outcome = dir.wait(pid);
  expectUnreportable(outcome, {"\"ReturnMsg.txt\"", std::strerror(ENOSPC)});
  const Files after = dir.contents();
  EXPECT_EQ(after.count("ReturnMsg.txt"), 0U);
  EXPECT_EQ(after.at("Time.txt"), job.at("Time.txt"));
  EXPECT_EQ(after.at("Data.txt"), job.at("Data.txt"));
  for (const auto& [name, bytes] : after) {
    EXPECT_FALSE(name.starts_with(".")) << "the temporary " << name << " is left";
  }
}

// Under a file size limit (ulimit -f) the write that crosses it fails instead of killing
// the job: the cut file is deleted and the job reports it.
TEST(IoFaultTest, FileSizeLimitFailsTheWriteInsteadOfKillingTheJob) {
  const struct {
    rlim_t bytes;
    const char* failed;
  } cases[] = {{8 * 1024, "Time.txt"}, {100 * 512, "Data.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    JobDirectory dir;
    dir.put(largeJob());
    const Outcome outcome = dir.run(kArgs, {kQuick.seconds, c.bytes});
    expectReported(outcome);
    EXPECT_EQ(dir.contents(),
              stoppedAtResult(
                  c.failed, "Cannot write to \"" + std::string(c.failed) + "\": File too large."));
  }
}

// A pipe or a directory where an input should be: refused without blocking and left in
// place; the inputs read before it are consumed, the rest stay, and the message names it.
TEST(IoFaultTest, InputNamesTakenByPipesOrDirectories) {
  for (const std::string& taken : kReadOrder) {
    for (const std::string& what : {kPipe, kDirectory}) {
      SCOPED_TRACE(taken + " is " + what);
      Files job = largeJob();
      job[taken] = what;
      JobDirectory dir;
      dir.put(job);
      const Outcome outcome = dir.run(kArgs, kQuick);
      expectReported(outcome);
      Files after = dir.contents();
      ASSERT_EQ(after.count("ReturnMsg.txt"), 1u);
      EXPECT_NE(after["ReturnMsg.txt"].find("\"" + taken + "\""), std::string::npos)
          << after["ReturnMsg.txt"];
      after.erase("ReturnMsg.txt");
      Files expected = job;
      for (const std::string& read : kReadOrder) {
        if (read == taken) break;
        if (isDeletedInput(read)) expected.erase(read);
      }
      EXPECT_EQ(after, expected);
    }
  }
}

// A pipe (with no reader, or with one that never reads) or a directory where a result
// should go: refused without blocking and left in place, the results before it complete.
// "LD.txt", "Temp.txt" and "Vern.txt" are inputs first, so a pipe there never lasts until
// the results.
TEST(IoFaultTest, ResultNamesTakenByPipesOrDirectories) {
  for (const std::string taken : {"Time.txt", "Data.txt", "ParamVals.txt"}) {
    for (const std::string& what : {kPipe, kPipe + " with a reader", kDirectory}) {
      SCOPED_TRACE(taken + " is " + what);
      JobDirectory dir;
      dir.put(largeJob());
      dir.put({{taken, what == kDirectory ? kDirectory : kPipe}});
      int reader = -1;
      if (what != kPipe && what != kDirectory) {
        reader = ::open((dir.path() / taken).c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0) << std::strerror(errno);
      }
      const Outcome outcome = dir.run(kArgs, kQuick);
      if (reader >= 0) ::close(reader);
      expectReported(outcome);
      EXPECT_EQ(dir.contents(),
                stoppedAtResult(taken, "Cannot write \"" + taken + "\": it is not a regular file.",
                                what == kDirectory ? kDirectory : kPipe));
    }
  }
}

// With a pipe or a directory at "ReturnMsg.txt" a failing job cannot leave its message: it
// says so on standard error, with the message, and leaves the name alone.
TEST(IoFaultTest, ReturnMsgTakenByAPipeOrDirectory) {
  for (const std::string& what : {kPipe, kDirectory}) {
    SCOPED_TRACE("ReturnMsg.txt is " + what);
    Files job = largeJob();
    job.erase("Settings.txt");
    job["ReturnMsg.txt"] = what;
    JobDirectory dir;
    dir.put(job);
    const Outcome outcome = dir.run(kArgs, kQuick);
    expectUnreportable(outcome, {"\"ReturnMsg.txt\"", std::string(messages::kFileNotFound)});
    EXPECT_EQ(dir.contents(), job);
  }
}

}  // namespace
}  // namespace zelquin::e2e
