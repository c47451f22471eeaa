// The file layer on a real directory: kinds, text mode, refusal of non-regular files, and
// the fault injector that makes the k-th operation fail.
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/failure.h"
#include "support/scratch_directory.h"

namespace zelquin {
namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ScratchDirectoryTest {
 protected:
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(FileSystemTest, KindsOfNames) {
  put("a.txt", "x");
  fs::create_directory("dir.txt");
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  EXPECT_EQ(disk_.kind("a.txt"), FileKind::kRegular);
  EXPECT_EQ(disk_.kind("dir.txt"), FileKind::kOther);
  EXPECT_EQ(disk_.kind("pipe.txt"), FileKind::kOther);
  EXPECT_EQ(disk_.kind("none.txt"), FileKind::kMissing);
}

TEST_F(FileSystemTest, ReadingIsInTextMode) {
  put("crlf.txt", "a\r\nb\rc\r\n\r\nlast\r");
  EXPECT_EQ(disk_.readText("crlf.txt"), "a\nb\rc\n\nlast\r");
}

TEST_F(FileSystemTest, NonRegularFilesAreRefusedWithoutBlocking) {
  fs::create_directory("dir.txt");
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  for (const std::string name : {"dir.txt", "pipe.txt", "none.txt"}) {
    try {
      disk_.readText(name);
      ADD_FAILURE() << name << " was read";
    } catch (const Failure& failure) {
      EXPECT_NE(std::string(failure.what()).find("\"" + name + "\""), std::string::npos)
          << failure.what();
    }
  }
}

TEST_F(FileSystemTest, WritesCreateOrEmptyAndDeleteRemoves) {
  put("out.txt", "old content that is longer");
  auto file = disk_.create("out.txt");
  file->write("new");
  file->write("\n");
  file->close();
  EXPECT_EQ(get("out.txt"), "new\n");
  disk_.remove("out.txt");
  EXPECT_FALSE(fs::exists("out.txt"));
  EXPECT_THROW(disk_.remove("out.txt"), Failure);
}

TEST_F(FileSystemTest, FaultInjectorFailsExactlyTheKthOperation) {
  put("in.txt", "1");
  // Operations: kind, readText, create, write, close, remove.
  const auto job = [](FileSystem& files) {
    (void)files.kind("in.txt");
    (void)files.readText("in.txt");
    auto out = files.create("out.txt");
    out->write("x");
    out->close();
    files.remove("in.txt");
  };
  for (std::size_t k = 1; k <= 6; ++k) {
    put("in.txt", "1");
    FaultInjectingFileSystem faulty(disk_, k);
    EXPECT_THROW(job(faulty), Failure) << "operation " << k;
    EXPECT_EQ(faulty.operations(), k);
    EXPECT_EQ(fs::exists("in.txt"), true) << "operation " << k;
  }
  FaultInjectingFileSystem never(disk_, 0);
  job(never);
  EXPECT_EQ(never.operations(), 6U);
  EXPECT_FALSE(fs::exists("in.txt"));
}

}  // namespace
}  // namespace zelquin
