// The failure guard in process: the message of a failure reaches "ReturnMsg.txt" whole.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace zelquin
