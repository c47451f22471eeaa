// "LD.txt", "Temp.txt" and "Vern.txt": the tables and lines they give, their flags, and
// which file is deleted or kept.
#include "input/environment_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/scratch_directory.h"

namespace zelquin {
namespace {

// A table as "(a,b) (c,d)", with its column count first: "2: (0,20) (12,25)".
std::string describe(const Table& table) {
  // The default stream format prints 20 without a decimal point and 0.5 as it stands. The column
  // count comes first so that an empty table of two columns, "2:", differs from one of none, "0:".
  std::ostringstream out;
  out << table.cols() << ':';
  for (std::uint64_t r = 0; r < table.rows(); ++r) {
    out << " (";
    for (std::size_t c = 0; c < table.cols(); ++c) out << (c > 0 ? "," : "") << table.at(r, c);
    out << ')';
  }
  return out.str();
}

TEST(ParseLightScheduleTest, RowsOfLeadingNumbers) {
  const struct {
    const char* what;
    const char* contents;
    // The flag is the column count less one, since the first column holds the times: three columns
    // give 2, times alone give 0, and a file without any row gives -1.
    int HAS_LD;
    const char* table;
  } cases[] = {
      {"a blank line adds no row", "0 1\n\n12 0\n", 1, "2: (0,1) (12,0)"},
      {"two channels, no final line end", "0 1 0.5\n12 0 0", 2, "3: (0,1,0.5) (12,0,0)"},
      {"times only", "0\n12\n", 0, "1: (0) (12)"},
      {"no number at all", "", -1, "0:"},
      {"only blank or wordy lines", "\n  \nnight 0 1\n", -1, "0:"},
      {"the rest of a line is ignored", "0 1 day\n12 0 # night 5 5\n", 1, "2: (0,1) (12,0)"},
  };
  for (const auto& c : cases) {
    const LightSchedule schedule = parseLightSchedule(c.contents, "LD.txt");
    EXPECT_EQ(schedule.HAS_LD, c.HAS_LD) << c.what;
    EXPECT_EQ(describe(schedule.LD_DEF), c.table) << c.what;
  }
}

TEST(ParseLightScheduleTest, ARowOfAnotherLengthFails) {
  EXPECT_EQ(failureOf([] { parseLightSchedule("0 1 1\n\n6 1\n", "LD.txt"); }),
            "\"LD.txt\" line 3: 2 numbers where the first row has 3.");
  EXPECT_EQ(failureOf([] { parseLightSchedule("0\n6 1", "LD.txt"); }),
            "\"LD.txt\" line 2: 2 numbers where the first row has 1.");
}

// Temperatures are read as one stream of numbers taken two at a time, so a pair may be split by a
// line end. Even without numbers the table keeps its two columns.
TEST(ParseTemperatureScheduleTest, PairsRegardlessOfLines) {
  EXPECT_EQ(describe(parseTemperatureSchedule("0 20\n12 25\n", "Temp.txt")), "2: (0,20) (12,25)");
  EXPECT_EQ(describe(parseTemperatureSchedule("0 20 12\n25", "Temp.txt")), "2: (0,20) (12,25)");
  EXPECT_EQ(describe(parseTemperatureSchedule("\n", "Temp.txt")), "2:");
  EXPECT_EQ(failureOf([] { parseTemperatureSchedule("0 20\n12\n", "Temp.txt"); }),
            "\"Temp.txt\" holds an odd count of numbers (3): the last time has no temperature.");
  // A word is an error here, whereas in the light schedule it merely ends the numbers of its line.
  EXPECT_EQ(failureOf([] { parseTemperatureSchedule("0 20\n12 warm\n", "Temp.txt"); }),
            "\"Temp.txt\" line 2: \"warm\" is not a number.");
}

TEST(ParseVernLinesTest, LinesKeepTheirLineFeed) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(parseVernLines("a\nb\n"), (Lines{"a\n", "b\n"}));
  // Only a last line without a line feed comes out without one, so joining the entries gives back
  // the text. Empty text therefore gives no line, while a lone line feed gives one.
  EXPECT_EQ(parseVernLines("a\n\nb"), (Lines{"a\n", "\n", "b"}));
  EXPECT_EQ(parseVernLines(""), Lines{});
  EXPECT_EQ(parseVernLines("\n"), Lines{"\n"});
}

class ReadEnvironmentFilesTest : public ScratchDirectoryTest {
 protected:
  // The test framework builds a new fixture for each test, so both members start fresh every time.
  RunState state_;
  RunContext context_;
};

TEST_F(ReadEnvironmentFilesTest, ReadsAndDeletesEachFileThatExists) {
  // Carriage returns are dropped: the line holding only one adds no row, and the first line of
  // "Vern.txt" is expected to end in a bare line feed.
  put("LD.txt", "0 1\r\n\r\n12 0\r\n");
  put("Temp.txt", "");
  put("Vern.txt", "first\r\nsecond");
  ReadEnvironmentFiles(state_, context_, disk_);
  EXPECT_EQ(state_.HAS_LD, 1);
  EXPECT_EQ(describe(state_.LD_DEF), "2: (0,1) (12,0)");
  // An empty "Temp.txt" still sets the flag, which tells that the file was there and not that it
  // held numbers.
  EXPECT_EQ(state_.HAS_TEMP, 1);
  EXPECT_TRUE(state_.TEMP_DEF.empty());
  EXPECT_EQ(state_.HAS_VERN, 1);
  EXPECT_EQ(state_.VERN_VALS, (std::vector<std::string>{"first\n", "second"}));
  for (const char* name : {"LD.txt", "Temp.txt", "Vern.txt"}) EXPECT_FALSE(exists(name)) << name;
}

TEST_F(ReadEnvironmentFilesTest, AbsentFilesLeaveTheirFieldsAlone) {
  state_.VERN_VALS = {"kept"};
  // The odd value 7 shows that the flag is written even when the file is absent: it becomes 0,
  // while the data in VERN_VALS stays as it was.
  state_.HAS_LD = 7;
  put("Temp.txt", "0 20");
  ReadEnvironmentFiles(state_, context_, disk_);
  EXPECT_EQ(state_.HAS_LD, 0);
  EXPECT_EQ(state_.HAS_TEMP, 1);
  EXPECT_EQ(state_.HAS_VERN, 0);
  EXPECT_EQ(state_.VERN_VALS, std::vector<std::string>{"kept"});
  EXPECT_TRUE(state_.LD_DEF.empty());
}

// A file that cannot be taken whole stays in place, and the later files are not touched.
TEST_F(ReadEnvironmentFilesTest, AFailingFileIsKept) {
  const struct {
    const char* file;
    const char* contents;
    std::string message;
  } cases[] = {
      {"LD.txt", "0 1\n12\n", "\"LD.txt\" line 2: 1 number where the first row has 2."},
      {"Temp.txt", "0 20 12",
       "\"Temp.txt\" holds an odd count of numbers (3): the last "
       "time has no temperature."},
  };
  for (const auto& c : cases) {
    put(c.file, c.contents);
    // "Vern.txt" is the last of the three to be read. Finding it still there after the failure
    // shows that the reader stopped at the bad file.
    put("Vern.txt", "v");
    EXPECT_EQ(failureOf([&] { ReadEnvironmentFiles(state_, context_, disk_); }), c.message);
    EXPECT_TRUE(exists(c.file));
    EXPECT_TRUE(exists("Vern.txt"));
    // Without this, the bad "LD.txt" would fail again in the second round, before "Temp.txt" was
    // reached.
    std::filesystem::remove(c.file);
  }
  // The loop leaves "Vern.txt" behind as a file, so it has to go before the directory can take its
  // name.
  std::filesystem::create_directory("Vern.txt.d");
  std::filesystem::remove("Vern.txt");
  std::filesystem::rename("Vern.txt.d", "Vern.txt");
  EXPECT_EQ(failureOf([&] { ReadEnvironmentFiles(state_, context_, disk_); }),
            "Cannot read \"Vern.txt\": it is not a regular file.");
}

// Under a memory limit of 1 MB: a file whose text, numbers or lines do not fit fails naming
// it, stays in place, and leaves nothing charged; what fits stays charged for the run.
TEST_F(ReadEnvironmentFilesTest, AFileBeyondTheMemoryLimitIsKeptAndNamed) {
  std::string wideLine = "0";
  for (int k = 0; k < 200'000; ++k) wideLine += " 1";  // 400 kB, 1.6 MB of numbers
  // The text is 500 kB and fits by itself, but its 200,000 numbers take 8 bytes each, 1.6 MB, and
  // do not.
  std::string manyPairs;
  for (int k = 0; k < 100'000; ++k) manyPairs += "0 20\n";
  const struct {
    const char* file;
    std::string contents;
  } cases[] = {
      {"LD.txt", wideLine + "\n"},
      {"Temp.txt", manyPairs},
      {"Vern.txt", std::string(600'000, 'v')},  // the text, then its line, 1.2 MB
  };
  context_.memory.setLimit(MemoryBudget::kMegabyte);
  for (const auto& c : cases) {
    put(c.file, c.contents);
    EXPECT_EQ(failureOf([&] { ReadEnvironmentFiles(state_, context_, disk_); }),
              std::string("\"") + c.file +
                  "\" does not fit in the run's memory limit of 1 MB. A \"maxMemoryMB\" line in "
                  "\"Settings.txt\" raises the limit.");
    EXPECT_TRUE(exists(c.file));
    // The same context serves all the rounds, so a charge left by one failure would shrink the
    // room for the next file.
    EXPECT_EQ(context_.memory.held(), 0U) << c.file;
    std::filesystem::remove(c.file);
  }

  put("LD.txt", "0 1\n12 0\n");
  put("Vern.txt", "v\n");
  ReadEnvironmentFiles(state_, context_, disk_);
  // Two rows of two doubles, 4 times 8 bytes.
  EXPECT_EQ(state_.LD_DEF.chargedBytes(), 32U);
  // The table and the held inputs make up the whole charge, so the text of "LD.txt", 9 bytes, does
  // not stay charged after it was parsed.
  EXPECT_EQ(context_.memory.held(), 32U + context_.heldInputs.bytes());
  EXPECT_EQ(context_.heldInputs.bytes(), 2 * sizeof(std::string) + 2);
}

}  // namespace
}  // namespace zelquin
