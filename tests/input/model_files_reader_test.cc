// The model's output list and the initial values: what each file gives, and the fixed order
// in which the files are read and deleted.
#include "input/model_files_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/messages.h"
#include "support/scratch_directory.h"

namespace zelquin {
namespace {

using Numbers = std::vector<double>;

TEST(ParseNumberListTest, TakesNumbersUpToTheFirstOtherText) {
  const struct {
    const char* contents;
    Numbers expected;
  } cases[] = {
      {"1 2 3", {1, 2, 3}},
      {"1\n2\n3\n", {1, 2, 3}},
      {"\t-1.5e2\n\n.5 5.\n", {-150, 0.5, 5}},
      {"1 2 abc 3", {1, 2}},
      {"1,2", {1}},
      {"4 3e", {4, 3}},
      {"", {}},
      {"x 1", {}},
  };
  // Reading stops quietly at the first text that cannot continue the list. In "1,2" that is the
  // comma, and in "4 3e" the 3 is still taken before the stray letter.
  for (const auto& c : cases) EXPECT_EQ(parseNumberList(c.contents), c.expected) << c.contents;
}

TEST(ParseOutputCodesTest, KeepsFileOrderAndRefusesFractions) {
  // Repeated codes are kept, because each entry stands for an output position of its own.
  EXPECT_EQ(parseOutputCodes("3 1\n2\n1\n", "m.ops"), (Numbers{3, 1, 2, 1}));
  EXPECT_EQ(parseOutputCodes("", "m.ops"), Numbers{});
  EXPECT_EQ(failureOf([] { parseOutputCodes("3\n1.5\n", "m.ops"); }),
            "\"m.ops\" line 2: \"1.5\" is not a whole number.");
}

class ReadModelFilesTest : public ScratchDirectoryTest {
 protected:
  // A successful read deletes "Params.txt" and "States.txt", so a test that reads again must call
  // this first.
  void putAll() {
    put("m.ops", "3 1 2 1\n");
    put("Params.txt", "0.5 1.5\n2.5");
    put("States.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  }
  RunState state_;
  RunContext context_;
};

TEST_F(ReadModelFilesTest, ReadsAllAndDeletesOnlyTheJobFiles) {
  putAll();
  // The duration arrives as text and is returned as a number, 240. The codes and parameters go
  // into the state, while the initial values come back in the result.
  const ModelFiles model = ReadModelFiles(state_, context_, disk_, "m", "2.4e2");
  EXPECT_EQ(model.tmax, 240);
  EXPECT_EQ(state_.OPREQUIRED, (Numbers{3, 1, 2, 1}));
  EXPECT_EQ(state_.PARAM_VALS, (Numbers{0.5, 1.5, 2.5}));
  EXPECT_EQ(model.State_Vals, (Numbers{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(exists("m.ops"));
  EXPECT_FALSE(exists("Params.txt"));
  EXPECT_FALSE(exists("States.txt"));
}

TEST_F(ReadModelFilesTest, ADurationThatIsNoNumberIsLeftToTheRunDriver) {
  putAll();
  // Text that is no number gives NaN instead of a failure, and the files are read all the same.
  EXPECT_TRUE(std::isnan(ReadModelFiles(state_, context_, disk_, "m", "abc").tmax));
  putAll();
  EXPECT_EQ(ReadModelFiles(state_, context_, disk_, "m", "-Inf").tmax,
            -std::numeric_limits<double>::infinity());
}

TEST_F(ReadModelFilesTest, AMissingFileStopsTheLaterSteps) {
  putAll();
  std::filesystem::remove("m.ops");
  // The missing output list has a fixed message of its own; the other two files are named together
  // with the system's reason.
  EXPECT_EQ(failureOf([&] { ReadModelFiles(state_, context_, disk_, "m", "240"); }),
            messages::kFileNotFound);
  EXPECT_TRUE(exists("Params.txt"));
  EXPECT_TRUE(exists("States.txt"));

  putAll();
  std::filesystem::remove("Params.txt");
  EXPECT_EQ(failureOf([&] { ReadModelFiles(state_, context_, disk_, "m", "240"); }),
            "Cannot open \"Params.txt\": No such file or directory.");
  EXPECT_TRUE(exists("States.txt"));

  putAll();
  std::filesystem::remove("States.txt");
  EXPECT_EQ(failureOf([&] { ReadModelFiles(state_, context_, disk_, "m", "240"); }),
            "Cannot open \"States.txt\": No such file or directory.");
  // "Params.txt" is deleted before "States.txt" is opened, so this failure comes too late to keep
  // it.
  EXPECT_FALSE(exists("Params.txt"));
}

// Whichever file operation fails, the reader ends with that operation's own message and
// no later operation runs: a file is gone exactly when its delete was reached and worked.
TEST_F(ReadModelFilesTest, AFailingOperationEndsTheReaderThere) {
  // The list gives the reader's operations in the order they must run, and entry k - 1 is the one
  // made to fail in round k. A new or moved operation in the reader has to be entered here as
  // well.
  const char* const operations[] = {"look up \"m.ops\"",   "read \"m.ops\"",
                                    "read \"Params.txt\"", "delete \"Params.txt\"",
                                    "read \"States.txt\"", "delete \"States.txt\""};
  for (std::size_t k = 1; k <= std::size(operations); ++k) {
    putAll();
    // A new wrapper for each round starts the count of operations afresh.
    FaultInjectingFileSystem files(disk_, k);
    EXPECT_EQ(
        failureOf([&] { ReadModelFiles(state_, context_, files, "m", "240"); }),
        "Injected failure of operation " + std::to_string(k) + " (" + operations[k - 1] + ").");
    // Deleting "Params.txt" is operation 4. With k = 4 the delete itself fails and the file stays;
    // with k = 5 it has already worked.
    EXPECT_EQ(exists("Params.txt"), k <= 4) << k;
    // The delete of "States.txt" is the last operation, so no round gets past it and the file
    // survives them all.
    EXPECT_TRUE(exists("States.txt")) << k;
    // The count stops at k, which shows that nothing was tried after the failure, not even a
    // cleanup.
    EXPECT_EQ(files.operations(), k);
  }
}

}  // namespace
}  // namespace zelquin
