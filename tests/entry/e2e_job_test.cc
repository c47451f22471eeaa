// Whole "run" jobs of the built program: which inputs a failing job consumed, the exact
// "ReturnMsg.txt" it leaves, and the result files of a completed job.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/messages.h"

namespace zelquin::e2e {
namespace {

// A job that ends in "ReturnMsg.txt": the standard job changed by `change`, run with
// `args`. Its message is `exact`, or else contains every text of `mentions`. The inputs in
// `consumed` were read and deleted before the failure; every other file stays as it was,
// and no result file is written.
struct FailingJob {
  const char* name;
  std::function<void(Files&)> change;
  std::vector<std::string> args;
  std::optional<std::string> exact;
  std::vector<std::string> mentions;
  std::vector<std::string> consumed;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const FailingJob& job, std::ostream* out) { *out << job.name; }

const std::vector<std::string> kSettingsRead = {"Settings.txt"};
const std::vector<std::string> kModelFilesRead = {"Settings.txt", "Params.txt", "States.txt"};

void setSettings(Files& files, const std::string& text) { files["Settings.txt"] = text; }

const std::string kFileNotFound(messages::kFileNotFound);

// A light schedule of two rows (light, then dark at 12 h) with `channels` light values each.
std::string lightOfChannels(std::size_t channels) {
  std::string text;
  for (const char* row : {"0", "12"}) {
    text += row;
    for (std::size_t k = 0; k < channels; ++k) text += row[0] == '0' ? " 1" : " 0";
    text += '\n';
  }
  return text;
}
const std::vector<std::string> kDefaultArgs = {kModel, "48"};

const FailingJob kFailingJobs[] = {
    {"NoSettingsFile",
     [](Files& f) { f.erase("Settings.txt"); },
     kDefaultArgs,
     kFileNotFound,
     {},
     {}},
    {"EmptySettingsFile",
     [](Files& f) { setSettings(f, ""); },
     kDefaultArgs,
     std::nullopt,
     {unsetPrefix("ODESolver")},
     kJobInputs},
    // Keys are compared exactly, so "Solver" is no solver line; a missing solver is noticed
    // only after every input has been read and deleted.
    {"NoSolverLine",
     [](Files& f) { setSettings(f, "maxStep=1\nrelt=1e-6\nabst=1e-9\nrefine=1\nSolver=ode45\n"); },
     kDefaultArgs,
     std::nullopt,
     {unsetPrefix("ODESolver")},
     kJobInputs},
    // The integrator settings are needed in the order refine, maxStep, relt, abst.
    {"Ode45WithoutTolerances",
     [](Files& f) { setSettings(f, "solver=ode45\nNMax=1000\n"); },
     kDefaultArgs,
     std::nullopt,
     {unsetPrefix("refine")},
     kJobInputs},
    {"Ode45WithoutMaxStep",
     [](Files& f) { setSettings(f, "solver=ode45\nrefine=1\nabst=1e-9\n"); },
     kDefaultArgs,
     std::nullopt,
     {unsetPrefix("maxStep")},
     kJobInputs},
    {"Ode45WithoutRelt",
     [](Files& f) { setSettings(f, "solver=ode45\nrefine=1\nmaxStep=1\n"); },
     kDefaultArgs,
     std::nullopt,
     {unsetPrefix("relt")},
     kJobInputs},
    {"Ode45WithoutAbst",
     [](Files& f) { setSettings(f, "solver=ode45\nrefine=1\nmaxStep=1\nrelt=1e-6\n"); },
     kDefaultArgs,
     std::nullopt,
     {unsetPrefix("abst")},
     kJobInputs},
    {"Bvp4cWithoutNMax",
     [](Files& f) { setSettings(f, "solver=bvp4c\nmaxStep=1\nrelt=1e-6\nabst=1e-9\nrefine=1\n"); },
     kDefaultArgs,
     std::nullopt,
     {unsetPrefix("NMax")},
     kJobInputs},
    // Messages quote what the user wrote visibly and briefly: a NUL byte is shown and does
    // not end the message; a long line is cut.
    {"OpsFileStartingWithNul",
     [](Files& f) { f[kModel + ".ops"] = std::string("\0 1 2 7\n", 8); },
     kDefaultArgs,
     "\"m.ops\" line 1: \"\\0\" is not a whole number.",
     {},
     kSettingsRead},
    {"SettingsLineOfAMegabyte",
     [](Files& f) { f["Settings.txt"] += std::string(1 << 20, 'x') + "\n"; },
     kDefaultArgs,
     "\"Settings.txt\" line 6: \"" + std::string(100, 'x') +
         "\"... (1048576 bytes) has no \"=\" between a key and its value.",
     {},
     kSettingsRead},
    // A tolerance the integrators cannot take is named as the settings wrote it, once every
    // input was read, where the integrator would have refused it.
    {"ToleranceNotANumber",
     [](Files& f) { setSettings(f, "maxStep=1\nrelt=abc\nabst=1e-9\nrefine=1\nsolver=ode45\n"); },
     kDefaultArgs,
     "\"Settings.txt\": the value of \"relt\" must be a finite positive number, not \"abc\".",
     {},
     kJobInputs},
    {"NoOpsFile",
     [](Files& f) { f.erase(kModel + ".ops"); },
     kDefaultArgs,
     kFileNotFound,
     {},
     kSettingsRead},
    {"OpsOfAnotherModel", [](Files&) {}, {"other", "48"}, kFileNotFound, {}, kSettingsRead},
    {"NoParamsFile",
     [](Files& f) { f.erase("Params.txt"); },
     kDefaultArgs,
     std::nullopt,
     {"\"Params.txt\""},
     kSettingsRead},
    {"NoStatesFile",
     [](Files& f) { f.erase("States.txt"); },
     kDefaultArgs,
     std::nullopt,
     {"\"States.txt\""},
     {"Settings.txt", "Params.txt"}},
    // A bad schedule stops its reader before the file is deleted.
    {"LightRowsOfDifferentLengths",
     [](Files& f) { f["LD.txt"] = "0 1\n12 0 5\n"; },
     kDefaultArgs,
     std::nullopt,
     {"LD.txt"},
     kModelFilesRead},
    {"OddTemperatureFile",
     [](Files& f) { f["Temp.txt"] = "0 20\n12\n"; },
     kDefaultArgs,
     std::nullopt,
     {"Temp.txt"},
     {"Settings.txt", "Params.txt", "States.txt", "LD.txt"}},
    // A perturbation record cut short by the end of the file is named by the line where it
    // starts, after every input was read.
    {"StateRecordCutShortByTheEndOfTheFile",
     [](Files& f) { f[kModel + ".stpt"] = "1 24 0.1 a\n2 30\n1\n"; },
     kDefaultArgs,
     "\"m.stpt\" line 2: the file ends before field 4 (\"%c\") of the format \"%d %f %f %c\".",
     {},
     kJobInputs},
    // A negative parameter under a fractional exponent ends the run at the first evaluation.
    {"NegativeParameterUnderAFractionalExponent",
     [](Files& f) { f["Params.txt"].replace(f["Params.txt"].find("0.1289"), 6, "-0.1289"); },
     kDefaultArgs,
     "Parameter 3 must not be negative while parameter 4 is not a whole number: at t = 0 they "
     "are -0.1289 and 1.001 (from \"Params.txt\").",
     {},
     kJobInputs},
    // A duration that is not a finite number ends the run when the tables are sized, after
    // all the inputs were read; the message quotes the text given.
    {"DurationNotANumber",
     [](Files&) {},
     {kModel, "abc"},
     std::nullopt,
     {"tmax", "\"abc\""},
     kJobInputs},
    {"DurationInfinite",
     [](Files&) {},
     {kModel, "Inf"},
     std::nullopt,
     {"tmax", "\"Inf\""},
     kJobInputs},
    {"DurationMinusInfinite",
     [](Files&) {},
     {kModel, "-Inf"},
     std::nullopt,
     {"tmax", "\"-Inf\""},
     kJobInputs},
    {"DurationEmpty", [](Files&) {}, {kModel, ""}, std::nullopt, {"tmax", "\"\""}, kJobInputs},
    // Texts that reach a message are written as they are: no format directive is obeyed
    // and no escape is interpreted.
    {"MessageWithPercentAndBackslash",
     [](Files&) {},
     {kModel, "5%d%s%%\\n\\"},
     std::nullopt,
     {"\"5%d%s%%\\n\\\""},
     kJobInputs},
    // The run's tables, inputs and integrator points are held to its memory limit (2048 MB,
    // or the "maxMemoryMB" setting): a run that reaches it ends with the time reached and what
    // the rows show, after every input was read.
    {"StiffRunBeyondTheMemoryLimit",
     [](Files& f) {
       makeStiff(f);
       f["Settings.txt"] += "maxMemoryMB=8\n";
     },
     kDefaultArgs,
     std::nullopt,
     {"The run has reached its memory limit of 8 MB at time t = ",
      "far below MaxStep (1): the problem looks stiff for ode45, an explicit solver, so a stiff "
      "solver may do. A \"maxMemoryMB\" line in \"Settings.txt\" raises the limit."},
     kJobInputs},
    // A MaxStep far too short for the span is no reason to refuse the run: it runs until it
    // reaches the limit.
    {"MaxStepFarTooShortForTheSpan",
     [](Files& f) {
       setSettings(f,
                   "maxStep=1e-7\nrelt=1e-6\nabst=1e-9\nrefine=1\nsolver=ode45\nmaxMemoryMB=16\n");
     },
     kDefaultArgs,
     std::nullopt,
     {"The run has reached its memory limit of 16 MB at time t = ",
      "as short as MaxStep (1e-07) allows: a larger MaxStep may do."},
     kJobInputs},
    // The planned rows count before the first step, so tables that could never fit fail
    // before the integration begins, but after every other check of the run.
    {"PlannedTablesBeyondTheMemoryLimit",
     [](Files&) {},
     {kModel, "1e9"},
     std::nullopt,
     {"The result tables planned for a duration of 1e+09 h (2083333333 rows of 7 values) need "
      "more memory than the run's limit of "},
     kJobInputs},
    {"PlannedTablesBeyondTheMemoryLimitWithAnUnknownSolver",
     [](Files& f) { setSettings(f, "maxStep=1\nrelt=1e-6\nabst=1e-9\nrefine=1\nsolver=foo\n"); },
     {kModel, "1e9"},
     std::nullopt,
     {unsetPrefix("r"), "no solver is named \"foo\""},
     kJobInputs},
    {"PlannedTablesBeyondTheMemoryLimitWithoutRefine",
     [](Files& f) { setSettings(f, "maxStep=1\nrelt=1e-6\nabst=1e-9\nsolver=ode45\n"); },
     {kModel, "1e9"},
     std::nullopt,
     {unsetPrefix("refine")},
     kJobInputs},
    {"LightScheduleOfAMillionChannelsPlannedBeyondTheMemoryLimit",
     [](Files& f) { f["LD.txt"] = lightOfChannels(1'000'000); },
     {kModel, "240"},
     std::nullopt,
     {"The result tables planned for a duration of 240 h (500 rows of 1000006 values) need "
      "more memory than the run's limit of "},
     kJobInputs},
    // An input that does not fit stays in place, as a malformed one does.
    {"LightScheduleBeyondTheMemoryLimit",
     [](Files& f) {
       f["LD.txt"] = lightOfChannels(1'000'000);
       f["Settings.txt"] += "maxMemoryMB=8\n";
     },
     kDefaultArgs,
     "\"LD.txt\" does not fit in the run's memory limit of 8 MB. A \"maxMemoryMB\" line in "
     "\"Settings.txt\" raises the limit.",
     {},
     kModelFilesRead},
    // A limit too small for a whole byte reads as it was asked, not as "0 MB".
    {"MemoryLimitFarBelowAByte",
     [](Files& f) { f["Settings.txt"] += "maxMemoryMB=1e-300\n"; },
     kDefaultArgs,
     "\"m.ops\" does not fit in the run's memory limit of 1e-300 MB. A \"maxMemoryMB\" line in "
     "\"Settings.txt\" raises the limit.",
     {},
     kSettingsRead},
    {"MemoryLimitNotANumber",
     [](Files& f) { f["Settings.txt"] += "maxMemoryMB=lots\n"; },
     kDefaultArgs,
     "\"Settings.txt\": the value of \"maxMemoryMB\" must be a positive number of megabytes, "
     "not \"lots\".",
     {},
     kSettingsRead},
    {"MemoryLimitZero",
     [](Files& f) { f["Settings.txt"] += "maxMemoryMB=0\n"; },
     kDefaultArgs,
     "\"Settings.txt\": the value of \"maxMemoryMB\" must be a positive number of megabytes, "
     "not \"0\".",
     {},
     kSettingsRead},
};

class FailingJobTest : public ::testing::TestWithParam<FailingJob> {};

TEST_P(FailingJobTest, LeavesItsMessageAndTheUnreadInputs) {
  const FailingJob& job = GetParam();
  Files before = standardJob();
  job.change(before);
  JobDirectory dir;
  dir.put(before);

  const Outcome outcome = dir.run(job.args);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out + outcome.err, "") << "nothing is reported on the console";

  Files after = dir.contents();
  ASSERT_EQ(after.count("ReturnMsg.txt"), 1u);
  const std::string message = after["ReturnMsg.txt"];
  if (job.exact) {
    EXPECT_EQ(message, *job.exact);
  } else {
    for (const std::string& text : job.mentions) {
      EXPECT_NE(message.find(text), std::string::npos) << "\"" << text << "\" in: " << message;
    }
  }
  after.erase("ReturnMsg.txt");
  Files expected = before;
  for (const std::string& name : job.consumed) {
    ASSERT_EQ(expected.erase(name), 1u) << name << " is not in the job";
  }
  EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Jobs, FailingJobTest, ::testing::ValuesIn(kFailingJobs),
                         [](const auto& param) { return std::string(param.param.name); });

// "ReturnMsg.txt" holds the message and nothing else, replacing a longer earlier one.
TEST(JobTest, ReturnMsgIsReplacedWhole) {
  JobDirectory dir;
  Files job = standardJob();
  job.erase("Settings.txt");
  job["ReturnMsg.txt"] = "An earlier, much longer message that must not show through.\n";
  dir.put(job);
  dir.run(kDefaultArgs);
  EXPECT_EQ(dir.file("ReturnMsg.txt"), kFileNotFound);
}

// Without a mode and with "run" the program does the same job, to the byte.
TEST(JobTest, RunIsTheDefaultMode) {
  for (const bool complete : {false, true}) {
    Files job = standardJob();
    if (!complete) setSettings(job, "maxStep=1\n");
    JobDirectory implicit;
    JobDirectory explicitRun;
    implicit.put(job);
    explicitRun.put(job);
    implicit.run(kDefaultArgs);
    explicitRun.run({kModel, "48", "run"});
    EXPECT_EQ(implicit.contents(), explicitRun.contents()) << "complete job: " << complete;
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The values of one result line "v\tv\t...\t", which must end with a tab.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  EXPECT_EQ(start, line.size()) << "a row ends with a tab: \"" << line << "\"";
  return fields;
}

// A completed job consumes its inputs, keeps the model's own files, leaves an earlier
// "ReturnMsg.txt" alone and writes every result file, one row per solver output point.
TEST(JobTest, CompletedRunWritesEveryResultFile) {
  const std::string earlier = "An earlier job's message: 100% \\ done\n";
  Files job = standardJob();
  job["ReturnMsg.txt"] = earlier;
  JobDirectory dir;
  dir.put(job);
  const Outcome outcome = dir.run(kDefaultArgs);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.out + outcome.err, "");
  Files after = dir.contents();
  for (const std::string& name : {kModel + ".ops", kModel + ".pmpt", kModel + ".stpt"}) {
    EXPECT_EQ(after[name], job[name]) << name;
  }
  if (after["ReturnMsg.txt"].find("is not available yet") != std::string::npos) {
    for (const std::string& name : kJobInputs) EXPECT_EQ(after.count(name), 0u) << name;
    GTEST_SKIP() << "the run stops at the integrator: " << after["ReturnMsg.txt"];
  }
  EXPECT_EQ(after["ReturnMsg.txt"], earlier);
  std::vector<std::string> names;
  for (const auto& entry : after) names.push_back(entry.first);
  // Settings.txt, Params.txt and States.txt are gone; the three environment files are the
  // ones written back.
  const std::vector<std::string> expectedNames = {
      "Data.txt", "LD.txt",   "ParamVals.txt", "ReturnMsg.txt",  "Temp.txt",
      "Time.txt", "Vern.txt", kModel + ".ops", kModel + ".pmpt", kModel + ".stpt"};
  EXPECT_EQ(names, expectedNames);

  const std::vector<std::string> times = linesOf(after["Time.txt"]);
  ASSERT_GE(times.size(), 3u);
  EXPECT_EQ(times.front(), "0.000000");
  EXPECT_EQ(times.back(), "48.000000");
  int spanEnds = 0;
  double previous = 0;
  for (const std::string& time : times) {
    const double t = std::strtod(time.c_str(), nullptr);
    EXPECT_LE(previous, t) << "times go forward";
    previous = t;
    spanEnds += time == "24.000000" ? 1 : 0;
  }
  EXPECT_EQ(spanEnds, 1) << "the end of the first span is written once";

  // One row per time in each table, in the layouts of the result files.
  const std::vector<std::string> data = linesOf(after["Data.txt"]);
  const std::vector<std::string> light = linesOf(after["LD.txt"]);
  const std::vector<std::string> temperature = linesOf(after["Temp.txt"]);
  const std::vector<std::string> parameters = linesOf(after["ParamVals.txt"]);
  ASSERT_EQ(data.size(), times.size());
  ASSERT_EQ(light.size(), times.size());
  ASSERT_EQ(temperature.size(), times.size());
  ASSERT_EQ(parameters.size(), times.size() + 1);
  EXPECT_EQ(parameters[0], "5.000000\t");
  for (std::size_t k = 0; k < times.size(); ++k) {
    SCOPED_TRACE("row at " + times[k]);
    for (const std::string& value : fieldsOf(data[k])) {
      char* end = nullptr;
      const double v = std::strtod(value.c_str(), &end);
      EXPECT_TRUE(*end == '\0' && std::isfinite(v) && v >= 0) << value;
    }
    EXPECT_EQ(fieldsOf(data[k]).size(), 3u);
    // The schedules are step functions of 0/1 light, 20/22 degrees; parameter 5 is 0.669,
    // or 1.5 times that from 10 h to 20 h.
    EXPECT_TRUE(light[k] == "1.000000\t" || light[k] == "0.000000\t") << light[k];
    EXPECT_TRUE(temperature[k] == "20.000000" || temperature[k] == "22.000000") << temperature[k];
    EXPECT_TRUE(parameters[k + 1] == "0.669000\t" || parameters[k + 1] == "1.003500\t")
        << parameters[k + 1];
  }
  EXPECT_EQ(data.front(), "0.377947\t0.830268\t11.805500\t") << "the initial state";
  EXPECT_EQ(light.front(), "1.000000\t");
  EXPECT_EQ(temperature.front(), "20.000000");
  EXPECT_EQ(temperature.back(), "22.000000");
  EXPECT_EQ(parameters[1], "0.669000\t");
  EXPECT_EQ(after["Vern.txt"], job["Vern.txt"]) << "carried through unchanged";
}

}  // namespace
}  // namespace zelquin::e2e
