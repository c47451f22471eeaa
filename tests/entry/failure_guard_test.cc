// The failure guard in process: the message of a failure reaches "ReturnMsg.txt" whole.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "entry/zelquin.h"
#include "platform/failure.h"
#include "platform/memory_file_system.h"

namespace zelquin {
namespace {

// An in-memory directory whose reads fail with a given message.
class FailingReads final : public FileSystem {
 public:
  explicit FailingReads(std::string message) : message_(std::move(message)) {}
  MemoryFileSystem files;

  FileKind kind(const std::string& name) override { return files.kind(name); }
  std::string readText(const std::string&) override { throw Failure(message_); }
  std::unique_ptr<OutputFile> create(const std::string& name) override {
    return files.create(name);
  }
  void remove(const std::string& name) override { files.remove(name); }

 private:
  std::string message_;
};

TEST(FailureGuardTest, TheMessageIsWrittenByteForByte) {
  const std::string message("a\0b%s\\n\n", 8);
  FailingReads directory(message);
  directory.files.files["Settings.txt"] = "solver=ode45\n";
  std::ostringstream err;
  const std::vector<std::string> args{"m", "48"};
  EXPECT_EQ(zelquinMain(args, directory, err), kExitOk);
  EXPECT_EQ(directory.files.files["ReturnMsg.txt"], message);
  EXPECT_EQ(err.str(), "");
}

// A directory in memory with no room left for "ReturnMsg.txt": every write to it fails as
// a full disk fails it.
class NoRoomForTheMessage final : public FileSystem {
 public:
  MemoryFileSystem files;

  FileKind kind(const std::string& name) override { return files.kind(name); }
  std::string readText(const std::string& name) override { return files.readText(name); }
  std::unique_ptr<OutputFile> create(const std::string& name) override {
    if (name != "ReturnMsg.txt") return files.create(name);
    return std::make_unique<Full>(files.create(name));
  }
  void remove(const std::string& name) override { files.remove(name); }

 private:
  class Full final : public OutputFile {
   public:
    explicit Full(std::unique_ptr<OutputFile> inner) : inner_(std::move(inner)) {}
    void write(std::string_view) override {
      throw Failure("Cannot write to \"ReturnMsg.txt\": No space left on device.");
    }
    void close() override { inner_->close(); }

   private:
    std::unique_ptr<OutputFile> inner_;
  };
};

// A message that cannot be written leaves no "ReturnMsg.txt" at all, so that an earlier
// job's message does not pass for this one's; the job says so on standard error and ends
// with a failing status. A search whose status cannot be written keeps its seed.
TEST(FailureGuardTest, AMessageThatCannotBeWrittenRemovesTheOldOne) {
  const std::vector<std::string> args{e2e::kModel, "24"};
  const std::string nineStates = "1 2 3 4 5 6 7 22 26\n";
  e2e::Files seedJob = e2e::standardJob();
  seedJob[e2e::kModel + ".ops"] = nineStates;
  seedJob.erase(e2e::kModel + ".stpt");
  MemoryFileSystem seedRun;
  seedRun.files = seedJob;
  std::ostringstream ignored;
  ASSERT_EQ(zelquinMain(args, seedRun, ignored), kExitOk);

  e2e::Files search = seedJob;
  search["Settings.txt"] = "solver=bvp4c\nNMax=1000\n";
  search["Time.txt"] = seedRun.files.at("Time.txt");
  search["Data.txt"] = seedRun.files.at("Data.txt");
  e2e::Files failing = e2e::standardJob();
  failing.erase("Settings.txt");
  for (const e2e::Files& job : {failing, search}) {
    NoRoomForTheMessage directory;
    directory.files.files = job;
    directory.files.files["ReturnMsg.txt"] = "the message of an earlier job";
    std::ostringstream err;
    EXPECT_EQ(zelquinMain(args, directory, err), kExitUncaught);
    EXPECT_EQ(directory.files.files.count("ReturnMsg.txt"), 0U);
    EXPECT_NE(err.str().find("No space left on device"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("has been removed"), std::string::npos) << err.str();
    for (const auto& [name, bytes] : directory.files.files) {
      EXPECT_FALSE(name.starts_with(".")) << name << " is left";
    }
    if (job.count("Time.txt") != 0) {
      EXPECT_EQ(directory.files.files.at("Time.txt"), job.at("Time.txt"));
      EXPECT_EQ(directory.files.files.at("Data.txt"), job.at("Data.txt"));
    }
  }
}

}  // namespace
}  // namespace zelquin
