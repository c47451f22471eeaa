// The result files: layouts, conditions, order of writing, buffering and failing writes.
#include "output/result_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "output/number_format.h"
#include "platform/failure.h"
#include "platform/memory_file_system.h"
#include "support/scratch_directory.h"

namespace zelquin {
namespace {

using Files = std::map<std::string, std::string>;

// A working directory in memory (temporaries and renames as on disk) that logs every
// operation ("create Data.txt", "write Data.txt", "finish Data.txt", "close Data.txt", ...)
// and the size of every chunk written.
class RecordingFileSystem final : public FileSystem {
 public:
  MemoryFileSystem disk;
  Files& files = disk.files;
  std::vector<std::string> log;
  std::vector<std::size_t> chunkSizes;

  FileKind kind(const std::string& name) override {
    log.push_back("kind " + name);
    return disk.kind(name);
  }
  std::string readText(const std::string& name) override {
    log.push_back("read " + name);
    return disk.readText(name);
  }
  std::unique_ptr<OutputFile> create(const std::string& name) override {
    log.push_back("create " + name);
    return std::make_unique<File>(*this, disk.create(name), name);
  }
  void remove(const std::string& name) override {
    log.push_back("remove " + name);
    disk.remove(name);
  }

 private:
  class File final : public OutputFile {
   public:
    File(RecordingFileSystem& owner, std::unique_ptr<OutputFile> inner, std::string name)
        : owner_(owner), inner_(std::move(inner)), name_(std::move(name)) {}
    void write(std::string_view chunk) override {
      owner_.log.push_back("write " + name_);
      owner_.chunkSizes.push_back(chunk.size());
      inner_->write(chunk);
    }
    void finish() override {
      owner_.log.push_back("finish " + name_);
      inner_->finish();
    }
    void close() override {
      owner_.log.push_back("close " + name_);
      inner_->close();
    }

   private:
    RecordingFileSystem& owner_;
    std::unique_ptr<OutputFile> inner_;
    std::string name_;
  };
};

// A fully stored table from its rows.
Table tableOf(std::initializer_list<std::initializer_list<double>> rows) {
  Table table(0, rows.size() == 0 ? 0 : rows.begin()->size());
  for (const auto& row : rows) table.appendRow(std::vector<double>(row));
  return table;
}

// A table planned for `rows` rows of which only the leading `stored` ones were written.
Table plannedTable(std::uint64_t rows,
                   std::initializer_list<std::initializer_list<double>> stored) {
  Table table(rows, stored.size() == 0 ? 0 : stored.begin()->size());
  std::uint64_t r = 0;
  for (const auto& row : stored) table.setRow(r++, std::vector<double>(row));
  return table;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct LayoutCase {
  const char* name;
  std::function<void(RunState&)> setUp;
  Files before;  // what the working directory held
  Files after;   // all it holds afterwards
};

class ResultLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ResultLayoutTest, WritesExactlyTheseFiles) {
  RunState state;
  GetParam().setUp(state);
  RecordingFileSystem dir;
  dir.files = GetParam().before;
  RunContext context;
  WriteResultFiles(state, context, dir);
  EXPECT_EQ(dir.files, GetParam().after);
  for (const std::string& entry : dir.log) {
    EXPECT_TRUE(entry.starts_with("create ") || entry.starts_with("write ") ||
                entry.starts_with("finish ") || entry.starts_with("close "))
        << "the writers only write: " << entry;
  }
}

const LayoutCase kLayoutCases[] = {
    {"TwoRowData",
     [](RunState& s) {
       s.TIME_POINTS = tableOf({{0}, {0.48}});
       s.RESULTS = tableOf({{1, 2}, {3, 4}});
     },
     {},
     {{"Time.txt", "0.000000\n0.480000\n"},
      {"Data.txt", "1.000000\t2.000000\t\n3.000000\t4.000000\t\n"}}},
    {"TimeColumn",
     [](RunState& s) {
       s.TIME_POINTS = tableOf({{0}, {0.48}, {0.96}});
     },
     {},
     {{"Time.txt", "0.000000\n0.480000\n0.960000\n"}, {"Data.txt", ""}}},
    {"EmptyTablesGiveEmptyFiles",
     [](RunState& s) { s.RESULTS = Table(0, 5); },
     {},
     {{"Time.txt", ""}, {"Data.txt", ""}}},
    {"RowsWithoutColumnsGiveEmptyLines",
     [](RunState& s) {
       s.TIME_POINTS = tableOf({{0}, {1}, {2}});
       s.RESULTS = plannedTable(3, {});
     },
     {},
     {{"Time.txt", "0.000000\n1.000000\n2.000000\n"}, {"Data.txt", "\n\n\n"}}},
    {"NonFiniteValues",
     [](RunState& s) {
       s.TIME_POINTS = tableOf({{kInf}});
       s.RESULTS = tableOf({{kNaN, -kInf, -0.0}});
     },
     {},
     {{"Time.txt", "Inf\n"}, {"Data.txt", "NaN\t-Inf\t-0.000000\t\n"}}},
    {"PlannedRowsAreZeros",
     [](RunState& s) {
       s.TIME_POINTS = plannedTable(3, {{0.5}});
       s.RESULTS = plannedTable(3, {{1.5, -2}});
     },
     {},
     {{"Time.txt", "0.500000\n0.000000\n0.000000\n"},
      {"Data.txt", "1.500000\t-2.000000\t\n0.000000\t0.000000\t\n0.000000\t0.000000\t\n"}}},
    {"ParamValsHeaderThenRows",
     [](RunState& s) {
       s.TIME_POINTS = tableOf({{0}});
       s.RESULTS = tableOf({{9}});
       s.PETURBED_PARAMS = {3, 7};
       s.PARAMETERS = tableOf({{0.5, 2}});
     },
     {},
     {{"Time.txt", "0.000000\n"},
      {"Data.txt", "9.000000\t\n"},
      {"ParamVals.txt", "3.000000\t7.000000\t\n0.500000\t2.000000\t\n"}}},
    // After a limit-cycle search the schedules and parameters were never sampled: they are
    // written as the zeros they were planned with.
    {"UnsampledTablesAreWrittenAsZeros",
     [](RunState& s) {
       s.TIME_POINTS = tableOf({{0}, {12}});
       s.RESULTS = tableOf({{1}, {2}});
       s.HAS_LD = 2;
       s.LD_CYCLE = Table(2, 2);
       s.HAS_TEMP = 1;
       s.TEMP_CYCLE = Table(2, 1);
       s.PETURBED_PARAMS = {4};
       s.PARAMETERS = Table(2, 1);
     },
     {},
     {{"Time.txt", "0.000000\n12.000000\n"},
      {"Data.txt", "1.000000\t\n2.000000\t\n"},
      {"LD.txt", "0.000000\t0.000000\t\n0.000000\t0.000000\t\n"},
      {"Temp.txt", "0.000000\n0.000000\n"},
      {"ParamVals.txt", "4.000000\t\n0.000000\t\n0.000000\t\n"}}},
    {"SchedulesAndVern",
     [](RunState& s) {
       s.TIME_POINTS = tableOf({{0}, {0.48}});
       s.RESULTS = tableOf({{1}, {2}});
       s.HAS_LD = 1;
       s.LD_CYCLE = tableOf({{1}, {0}});
       s.HAS_TEMP = 1;
       s.TEMP_CYCLE = tableOf({{20}, {21.25}});
       s.HAS_VERN = 1;
       s.VERN_VALS = {"vernalised 12%\\n\n", "\tsecond line\n"};
     },
     {},
     {{"Time.txt", "0.000000\n0.480000\n"},
      {"Data.txt", "1.000000\t\n2.000000\t\n"},
      {"LD.txt", "1.000000\t\n0.000000\t\n"},
      {"Temp.txt", "20.000000\n21.250000\n"},
      {"Vern.txt", "vernalised 12%\\n\n\tsecond line\n"}}},
    {"VernWithoutLastLineEnd",
     [](RunState& s) {
       s.HAS_VERN = 1;
       s.VERN_VALS = {"first\n", "last"};
     },
     {},
     {{"Time.txt", ""}, {"Data.txt", ""}, {"Vern.txt", "first\nlast"}}},
    {"EmptyVernIsWrittenEmpty",
     [](RunState& s) { s.HAS_VERN = 1; },
     {{"Vern.txt", "stale"}},
     {{"Time.txt", ""}, {"Data.txt", ""}, {"Vern.txt", ""}}},
    // Flags of 0 and -1 mean "no such schedule"; a file whose condition is false is neither
    // written nor deleted, so an earlier job's files stay as they were.
    {"FalseConditionsLeaveFilesAlone",
     [](RunState& s) {
       s.HAS_LD = -1;
       s.LD_CYCLE = tableOf({{1}});
       s.HAS_TEMP = 0;
       s.TEMP_CYCLE = tableOf({{20}});
       s.HAS_VERN = 0;
       s.VERN_VALS = {"unused\n"};
       s.PARAMETERS = tableOf({{5}});
     },
     {{"ParamVals.txt", "1.000000\t\nold\t\n"}, {"LD.txt", "old"}, {"Data.txt", "old"}},
     {{"ParamVals.txt", "1.000000\t\nold\t\n"},
      {"LD.txt", "old"},
      {"Time.txt", ""},
      {"Data.txt", ""}}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ResultLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A run with every file: three rows of two outputs, two light channels, temperature,
// Vern lines and two perturbed parameters.
RunState fullState() {
  RunState s;
  s.TIME_POINTS = tableOf({{0}, {0.48}, {0.96}});
  s.RESULTS = tableOf({{1, 2}, {3, 4}, {5, 6}});
  s.HAS_LD = 2;
  s.LD_CYCLE = tableOf({{1, 0}, {1, 0}, {0, 1}});
  s.HAS_TEMP = 1;
  s.TEMP_CYCLE = tableOf({{20}, {20}, {22}});
  s.HAS_VERN = 1;
  s.VERN_VALS = {"a\n", "b\n"};
  s.PETURBED_PARAMS = {3, 7};
  s.PARAMETERS = tableOf({{0.5, 2}, {0.5, 2}, {1, 2}});
  return s;
}

constexpr const char* kFileOrder[] = {"Time.txt", "Data.txt", "LD.txt",
                                      "Temp.txt", "Vern.txt", "ParamVals.txt"};

// Each file is created, written, completed and put under its name before the next one is
// created, in the fixed order of the result files, and the run knows which it replaced.
TEST(ResultWriterTest, WritesOneFileAfterAnotherInOrder) {
  RecordingFileSystem dir;
  RunState state = fullState();
  RunContext context;
  WriteResultFiles(state, context, dir);
  std::vector<std::string> expected;
  for (const char* name : kFileOrder) {
    for (const char* operation : {"create ", "write ", "finish ", "close "}) {
      expected.push_back(operation + std::string(name));
    }
  }
  EXPECT_EQ(dir.log, expected);
  EXPECT_EQ(context.results.replaced,
            std::vector<std::string>(std::begin(kFileOrder), std::end(kFileOrder)));
}

std::string printfFixed(double v) {
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%f", v);
  return std::string(text, static_cast<std::size_t>(n));
}

// A large table goes out in a few big chunks, not value by value: the first MiB in chunks
// of at most 64 KiB (plus room for one more number), the rest in chunks of at most 1 MiB;
// the bytes are those of printf.
TEST(ResultWriterTest, LargeTablesAreWrittenInBoundedChunks) {
  constexpr std::size_t kRows = 4000;
  constexpr std::size_t kCols = 30;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1e4, 1e4);
  RunState state;
  state.RESULTS = Table(kRows, kCols);
  std::string expected;
  std::vector<double> row(kCols);
  for (std::size_t r = 0; r < kRows / 2; ++r) {  // the second half stays planned zeros
    for (double& v : row) {
      v = value(random);
      expected += printfFixed(v) + '\t';
    }
    expected += '\n';
    state.RESULTS.setRow(r, row);
  }
  for (std::size_t r = kRows / 2; r < kRows; ++r) {
    for (std::size_t c = 0; c < kCols; ++c) expected += "0.000000\t";
    expected += '\n';
  }

  RecordingFileSystem dir;
  RunContext context;
  WriteResultFiles(state, context, dir);
  EXPECT_EQ(dir.files.at("Data.txt"), expected);
  constexpr std::size_t kSmall = 64 * 1024;
  constexpr std::size_t kLarge = 1024 * 1024;
  ASSERT_GT(expected.size(), kLarge + kSmall);  // both sizes are used
  // Time.txt is empty: no write; every chunk is Data.txt's.
  EXPECT_LE(dir.chunkSizes.size(), kLarge / kSmall + (expected.size() - kLarge) / kLarge + 2);
  std::size_t before = 0;  // bytes written before the chunk
  for (const std::size_t size : dir.chunkSizes) {
    const std::size_t chunk = before < kLarge ? kSmall : kLarge;
    EXPECT_LE(size, chunk + kMaxFixedLength) << "after " << before;
    before += size;
    if (before < expected.size()) {
      EXPECT_GE(size, chunk) << "only the last chunk is short";
    }
  }
  EXPECT_EQ(before, expected.size());
}

// Vern lines longer than the buffer are split across chunks without losing a byte.
TEST(ResultWriterTest, LongVernLinesSurviveChunking) {
  RunState state;
  state.HAS_VERN = 1;
  state.VERN_VALS = {std::string(200000, 'v') + "\n", "w", std::string(70000, 'x')};
  RecordingFileSystem dir;
  RunContext context;
  WriteResultFiles(state, context, dir);
  EXPECT_EQ(dir.files.at("Vern.txt"), state.VERN_VALS[0] + state.VERN_VALS[1] + state.VERN_VALS[2]);
}

// Making each operation of a full write fail in turn: the failure names the file it hit and
// passes through unchanged, the files before it are complete, no later file is created, and
// the name it hit is deleted when the file had been created (a half-written file is no
// result, nor is the earlier job's file it was to replace; one whose create failed keeps
// what it held). When the disk is gone for good the deletion fails too, the name keeps what
// it held (never a cut file), and the failure reported is still the first one.
TEST(ResultWriterTest, AFailingOperationStopsTheLaterFilesAndDropsItsOwn) {
  const RunState full = fullState();
  RecordingFileSystem clean;
  FaultInjectingFileSystem tracing(clean, 0);
  std::vector<std::string> described;  // as the injected failures describe them
  tracing.observer = [&described](const std::string& operation) { described.push_back(operation); };
  RunContext cleanContext;
  WriteResultFiles(full, cleanContext, tracing);
  const std::vector<std::string> operations = clean.log;  // one entry per counted operation
  ASSERT_EQ(operations.size(), 24u);
  ASSERT_EQ(described.size(), 24u);

  for (const Faults faults : {Faults::kThatOneOnly, Faults::kThatOneAndLater}) {
    for (std::size_t k = 1; k <= operations.size(); ++k) {
      const bool lasting = faults == Faults::kThatOneAndLater;
      SCOPED_TRACE("failing operation " + std::to_string(k) + (lasting ? " and later: " : ": ") +
                   operations[k - 1]);
      const std::string failing = operations[k - 1].substr(operations[k - 1].find(' ') + 1);
      const bool created = !operations[k - 1].starts_with("create ");
      RecordingFileSystem dir;
      dir.files["ParamVals.txt"] = "old";
      FaultInjectingFileSystem faulty(dir, k, faults);
      RunContext context;
      EXPECT_EQ(failureOf([&] { WriteResultFiles(full, context, faulty); }),
                FaultInjectingFileSystem::failureMessage(k, described[k - 1]));
      bool reached = false;
      std::vector<std::string> replaced;
      for (const char* name : kFileOrder) {
        const bool old = std::string(name) == "ParamVals.txt";
        if (name == failing) {
          reached = true;
          if (created && !lasting) {
            EXPECT_EQ(dir.files.count(name), 0u) << name << " is deleted";
          } else {
            EXPECT_EQ(dir.files.count(name), old ? 1u : 0u);
            if (old) {
              EXPECT_EQ(dir.files.at(name), "old");
            }
          }
        } else if (!reached) {
          EXPECT_EQ(dir.files.at(name), clean.files.at(name)) << name;
          replaced.push_back(name);
        } else if (old) {
          EXPECT_EQ(dir.files.at(name), "old");
        } else {
          EXPECT_EQ(dir.files.count(name), 0u) << name;
        }
      }
      for (const auto& [name, bytes] : dir.files) {
        EXPECT_FALSE(name.starts_with(".")) << "the temporary " << name << " is left";
      }
      EXPECT_EQ(context.results.replaced, replaced);
      std::vector<std::string> expectedLog(operations.begin(),
                                           operations.begin() + std::ptrdiff_t(k - 1));
      if (created && !lasting) expectedLog.push_back("remove " + failing);
      EXPECT_EQ(dir.log, expectedLog) << "nothing but the deletion is attempted after the failure";
    }
  }
}

}  // namespace
}  // namespace zelquin
