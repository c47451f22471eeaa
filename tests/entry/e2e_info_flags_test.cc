// "--help" and "--version": answered on standard output only when the flag is the one and
// only argument; every other command line, one argument included, runs as a job.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "engine/solver_table.h"
#include "entry/info_flags.h"

namespace zelquin::e2e {
namespace {

TEST(InfoFlagsTest, FlagAloneAnswersOnStandardOutputAndTouchesNothing) {
  const struct {
    const char* flag;
    std::string expected;
  } cases[] = {{"--help", helpText()}, {"--version", versionText()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    JobDirectory dir;
    dir.put(standardJob());
    const Outcome outcome = dir.run({c.flag});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, c.expected);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(dir.contents(), standardJob());
  }
}

// The version line names the CMake project's version and a commit (or "unknown" for a tree
// without git).
TEST(InfoFlagsTest, VersionNamesTheProjectVersionAndTheCommit) {
  const std::regex form(
      "zelquin " + std::regex_replace(std::string(ZELQUIN_VERSION), std::regex(R"(\.)"), R"(\.)") +
      R"( \(commit ([0-9a-f]{7,40}(-dirty)?|unknown)\)
)");
  EXPECT_TRUE(std::regex_match(versionText(), form)) << versionText();
}

// The help names every solver the dispatch knows and every key "Settings.txt" may hold.
TEST(InfoFlagsTest, HelpNamesEverySolverAndSettingsKey) {
  const std::string help = helpText();
  for (const SolverEntry& solver : solverTable()) {
    EXPECT_NE(help.find(" " + std::string(solver.name) + " "), std::string::npos) << solver.name;
  }
  for (const char* key :
       {"solver", "relt", "abst", "maxStep", "refine", "NMax", "envFile", "maxMemoryMB"}) {
    EXPECT_NE(help.find(key), std::string::npos) << key;
  }
  for (const char* file : {"Settings.txt", "Params.txt", "States.txt", "LD.txt", "Temp.txt",
                           "Vern.txt", "Time.txt", "Data.txt", "ParamVals.txt", "ReturnMsg.txt"}) {
    EXPECT_NE(help.find(file), std::string::npos) << file;
  }
}

// Any other single argument is a model name without a duration, as before: the job names the
// unset duration in "ReturnMsg.txt", prints nothing and reads no input.
TEST(InfoFlagsTest, AnyOtherSingleArgumentIsAModelName) {
  for (const std::string arg : {"-h", "-v", "--HELP", "--Version", "help", "version", "--help ",
                                " --help", "--help=1", "--versions", "-", "--", "m"}) {
    SCOPED_TRACE("argument \"" + arg + "\"");
    JobDirectory dir;
    dir.put(standardJob());
    const Outcome outcome = dir.run({arg});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out + outcome.err, "");
    Files after = dir.contents();
    ASSERT_EQ(after.count("ReturnMsg.txt"), 1u);
    EXPECT_TRUE(after["ReturnMsg.txt"].starts_with(unsetPrefix("tmax"))) << after["ReturnMsg.txt"];
    after.erase("ReturnMsg.txt");
    EXPECT_EQ(after, standardJob());
  }
}

// With more arguments a flag is a model name, or a duration, or a mode, as before.
TEST(InfoFlagsTest, FlagBesideOtherArgumentsIsAnOrdinaryText) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> returnMsg;  // nothing: the directory stays as it was
  } cases[] = {
      {{"--help", "240"}, std::string(messages::kFileNotFound)},  // no "--help.ops"
      {{"m", "240", "--help"}, std::nullopt},                     // an unknown mode
      {{"m", "240", "--version"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    JobDirectory dir;
    dir.put(standardJob());
    const Outcome outcome = dir.run(c.args);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out + outcome.err, "");
    EXPECT_EQ(dir.file("ReturnMsg.txt"), c.returnMsg);
    if (!c.returnMsg) {
      EXPECT_EQ(dir.contents(), standardJob());
    }
  }
}

}  // namespace
}  // namespace zelquin::e2e
