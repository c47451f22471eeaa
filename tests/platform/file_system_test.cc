// The file layer on a real directory: kinds, text mode, refusal of non-regular files, and
// the fault injector that makes the k-th operation fail.
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/memory_file_system.h"
#include "support/german_locale.h"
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

// A bounded read tells its caller before the text takes its memory: the whole size of the
// file at once, before a byte is read, so that a refusal ends the read with the file closed
// and nothing of it held.
TEST_F(FileSystemTest, BoundedReadsTellTheSizeBeforeTheTextIsTaken) {
  std::string text;
  for (int k = 0; k < 30000; ++k) text += "1.000000\t2.000000\r\n";
  put("big.txt", text);
  const std::uint64_t size = text.size();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
  const ReadGrowth record = [&told](std::uint64_t bytes, std::uint64_t peak) {
    told.emplace_back(bytes, peak);
  };
  const std::string read = disk_.readTextBounded("big.txt", record);
  EXPECT_EQ(read, disk_.readText("big.txt"));  // text mode as ever
  EXPECT_EQ(read.size(), size - 30000);
  ASSERT_EQ(told.size(), 1U);
  EXPECT_EQ(told[0], std::pair(size, size));

  const auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openFiles();
  const ReadGrowth refuse = [](std::uint64_t bytes, std::uint64_t) {
    if (bytes > 1000) throw Failure("too large");
  };
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(failureOf([&] { disk_.readTextBounded("big.txt", refuse); }), "too large");
  }
  EXPECT_EQ(openFiles(), before);
  put("small.txt", "1 2 3");
  EXPECT_EQ(disk_.readTextBounded("small.txt", refuse), "1 2 3");

  // The fault injector counts it as a read; a file layer without a bounded read of its own
  // (files in memory already) tells once, what it returns.
  FaultInjectingFileSystem faulty(disk_, 1);
  EXPECT_THROW(faulty.readTextBounded("small.txt", record), Failure);
  EXPECT_EQ(faulty.operations(), 1U);
  MemoryFileSystem memory;
  memory.files["m.txt"] = "4 5\r\n";
  told.clear();
  EXPECT_EQ(memory.readTextBounded("m.txt", record), "4 5\n");
  ASSERT_EQ(told.size(), 1U);
  EXPECT_GE(told[0].first, 4U);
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

// A result name taken by something that is neither a regular file nor a link is refused at
// once and left as it was: a directory, a pipe nobody reads (whose open would wait for a
// reader for ever), and a pipe with a reader that never reads (which would take the results
// and then block). The alarm turns a stalled open into a failed test instead of a stalled run.
TEST_F(FileSystemTest, NonRegularResultNamesAreRefusedWithoutBlocking) {
  fs::create_directory("dir.txt");
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  ASSERT_EQ(::mkfifo("read-pipe.txt", 0600), 0);
  const int reader = ::open("read-pipe.txt", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::alarm(10);
  for (const std::string name : {"dir.txt", "pipe.txt", "read-pipe.txt"}) {
    EXPECT_EQ(failureOf([&] { disk_.create(name); }),
              "Cannot write \"" + name + "\": it is not a regular file.");
    EXPECT_EQ(disk_.kind(name), FileKind::kOther) << name;
  }
  ::alarm(0);
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "the pipe has no writer and holds nothing";
  ::close(reader);
}

TEST_F(FileSystemTest, WritesReplaceAndDeleteRemoves) {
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

// The names in the directory, sorted.
std::vector<std::string> listing() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A result is written beside its name, under a hidden temporary that does not end in
// ".txt": until it is closed the name holds what it held (absent stays absent), and a file
// dropped unclosed, completed or not, leaves nothing behind. The disk and the directory in
// memory behave alike.
TEST_F(FileSystemTest, ANameHoldsTheOldFileOrTheWholeNewOne) {
  MemoryFileSystem memory;
  const auto bytesOf = [&](FileSystem& files, const std::string& name) -> std::string {
    if (&files == &memory) return memory.files.count(name) != 0 ? memory.files[name] : "(none)";
    return exists(name) ? get(name) : "(none)";
  };
  const auto namesOf = [&](FileSystem& files) {
    if (&files != &memory) return listing();
    std::vector<std::string> names;
    for (const auto& [name, bytes] : memory.files) names.push_back(name);
    return names;
  };
  for (FileSystem* files : std::initializer_list<FileSystem*>{&disk_, &memory}) {
    SCOPED_TRACE(files == &memory ? "in memory" : "on disk");
    ASSERT_EQ(temporaryName("Data.txt"), ".Data.txt.zq-" + std::to_string(::getpid()));
    const std::string temporary = temporaryName("Data.txt");
    for (const bool finished : {false, true}) {
      auto dropped = files->create("Data.txt");
      dropped->write("partial");
      if (finished) dropped->finish();
      EXPECT_EQ(namesOf(*files), std::vector<std::string>{temporary});
      dropped.reset();
      EXPECT_EQ(namesOf(*files), std::vector<std::string>{}) << "nothing is left";
    }

    auto first = files->create("Data.txt");
    first->write("one");
    first->close();
    auto second = files->create("Data.txt");
    second->write("two, longer");
    EXPECT_EQ(bytesOf(*files, "Data.txt"), "one");
    second->finish();
    EXPECT_EQ(bytesOf(*files, "Data.txt"), "one") << "finished is not yet in place";
    second->close();
    EXPECT_EQ(bytesOf(*files, "Data.txt"), "two, longer");
    EXPECT_EQ(namesOf(*files), std::vector<std::string>{"Data.txt"});
    files->remove("Data.txt");
  }
}

// A link at a result name is replaced by the new file, never written through: its target,
// inside the directory or outside it, a device or missing, keeps what it held. A stale file
// or a link at the temporary's own name is not written through either.
TEST_F(FileSystemTest, LinksAtResultNamesAreReplacedNotFollowed) {
  put("m.ops", "1 2 7\n");
  const fs::path outside = dir_.parent_path() / (dir_.filename().string() + "-outside.txt");
  std::ofstream(outside, std::ios::binary) << "outside";
  struct Removed {
    const fs::path& path;
    ~Removed() { fs::remove(path); }
  } removed{outside};
  fs::create_symlink("m.ops", "Data.txt");
  fs::create_symlink(outside, "Time.txt");
  fs::create_symlink("/dev/null", "LD.txt");
  fs::create_symlink("nowhere", "Temp.txt");
  fs::create_symlink(outside, temporaryName("Vern.txt"));
  for (const std::string name : {"Data.txt", "Time.txt", "LD.txt", "Temp.txt", "Vern.txt"}) {
    auto file = disk_.create(name);
    file->write("result " + name);
    file->close();
    EXPECT_FALSE(fs::is_symlink(name)) << name;
    EXPECT_EQ(get(name), "result " + name);
  }
  EXPECT_EQ(get("m.ops"), "1 2 7\n");
  EXPECT_EQ(get(outside), "outside");
  EXPECT_EQ(listing(), (std::vector<std::string>{"Data.txt", "LD.txt", "Temp.txt", "Time.txt",
                                                 "Vern.txt", "m.ops"}));
}

// A new file takes its mode from the umask, whatever the file it replaces had.
TEST_F(FileSystemTest, AResultIsANewFileWithTheModeOfTheUmask) {
  put("Time.txt", "old");
  fs::permissions("Time.txt", fs::perms::owner_read);
  const ::mode_t before = ::umask(027);
  auto file = disk_.create("Time.txt");
  file->write("new");
  file->close();
  ::umask(before);
  EXPECT_EQ(fs::status("Time.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(get("Time.txt"), "new");
}

// The system's reason in a failure is its English text, whatever locale the process has set
// (a host that runs jobs in process may have set one whose messages are German).
TEST_F(FileSystemTest, TheSystemsReasonIsInEnglishWhateverLocaleIsSet) {
  const testing::GermanLocaleOnThisThread german;
  if (!german.ok()) GTEST_SKIP() << "localedef cannot make de_DE here (Debian's locales)";
  ASSERT_EQ(german.printfOfTwoAndAHalf(), "2,5");
  DiskFileSystem files;
  EXPECT_EQ(failureOf([&] { files.remove("absent.txt"); }),
            "Cannot delete \"absent.txt\": No such file or directory.");
  EXPECT_EQ(failureOf([&] { files.readText("absent.txt"); }),
            "Cannot open \"absent.txt\": No such file or directory.");
}

TEST_F(FileSystemTest, FaultInjectorFailsExactlyTheKthOperation) {
  put("in.txt", "1");
  // Operations: kind, readText, create, write, close, replace, remove.
  const auto job = [](FileSystem& files) {
    (void)files.kind("in.txt");
    (void)files.readText("in.txt");
    auto out = files.create("out.txt");
    out->write("x");
    out->close();
    files.remove("in.txt");
  };
  for (std::size_t k = 1; k <= 7; ++k) {
    put("in.txt", "1");
    FaultInjectingFileSystem faulty(disk_, k);
    EXPECT_THROW(job(faulty), Failure) << "operation " << k;
    EXPECT_EQ(faulty.operations(), k);
    EXPECT_EQ(fs::exists("in.txt"), true) << "operation " << k;
    EXPECT_EQ(fs::exists("out.txt"), k > 6) << "operation " << k;
  }
  FaultInjectingFileSystem never(disk_, 0);
  std::vector<std::string> seen;
  never.observer = [&seen](const std::string& operation) { seen.push_back(operation); };
  job(never);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"look up \"in.txt\"", "read \"in.txt\"", "create \"out.txt\"",
                                      "write to \"out.txt\"", "close \"out.txt\"",
                                      "replace \"out.txt\"", "delete \"in.txt\""}));
  EXPECT_FALSE(fs::exists("in.txt"));
  EXPECT_EQ(get("out.txt"), "x");
}

// With kThatOneAndLater every operation from the k-th on fails, each naming itself, and
// the observer sees each one described as its failure describes it.
TEST_F(FileSystemTest, FaultInjectorCanFailEveryLaterOperation) {
  put("in.txt", "1");
  FaultInjectingFileSystem faulty(disk_, 2, Faults::kThatOneAndLater);
  std::vector<std::string> seen;
  faulty.observer = [&seen](const std::string& operation) { seen.push_back(operation); };
  EXPECT_EQ(faulty.kind("in.txt"), FileKind::kRegular);
  EXPECT_EQ(failureOf([&] { faulty.readText("in.txt"); }),
            "Injected failure of operation 2 (read \"in.txt\").");
  EXPECT_EQ(failureOf([&] { faulty.remove("in.txt"); }),
            FaultInjectingFileSystem::failureMessage(3, "delete \"in.txt\""));
  EXPECT_TRUE(fs::exists("in.txt"));
  EXPECT_EQ(seen, (std::vector<std::string>{"look up \"in.txt\"", "read \"in.txt\"",
                                            "delete \"in.txt\""}));
}

}  // namespace
}  // namespace zelquin
