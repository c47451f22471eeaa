// The built program's command line: the argument count, the modes and the unset arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/messages.h"

namespace zelquin::e2e {
namespace {

// More than three arguments: the message on standard error, a failing exit status, and the
// working directory exactly as it was (no input read away, no "ReturnMsg.txt").
TEST(CommandLineTest, TooManyArgumentsTouchNothing) {
  const std::vector<std::vector<std::string>> lines = {
      {"m", "240", "run", "extra"}, {"m", "240", "final", ""}, {"", "", "", ""}};
  for (const auto& args : lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    JobDirectory dir;
    dir.put(standardJob());
    const Outcome outcome = dir.run(args);
    ASSERT_TRUE(outcome.exitStatus.has_value()) << outcome.err;
    EXPECT_NE(*outcome.exitStatus, 0);
    EXPECT_EQ(outcome.err, std::string(messages::kTooManyArguments) + "\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(dir.contents(), standardJob());
  }
}

// Modes other than "run" are compared exactly; "final" and every other text do nothing,
// even with all the inputs of a job present.
TEST(CommandLineTest, ModesThatDoNothing) {
  for (const std::string mode : {"final", "RUN", "Run", "stop", "", " run", "run ", "final "}) {
    SCOPED_TRACE("mode \"" + mode + "\"");
    JobDirectory dir;
    dir.put(standardJob());
    const Outcome outcome = dir.run({"m", "240", mode});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out + outcome.err, "");
    EXPECT_EQ(dir.contents(), standardJob());
  }
}

// "final" needs a model name and nothing else; it reads no file.
TEST(CommandLineTest, FinalWithAnyDurationDoesNothing) {
  JobDirectory dir;
  dir.put(standardJob());
  const Outcome outcome = dir.run({"other", "abc", "final"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(dir.contents(), standardJob());
}

// An argument that is not given is unset, and the job names it in "ReturnMsg.txt" before
// any input is read: the model name is tested before the duration. The program still exits
// normally, since the host learns of the failure from the file.
TEST(CommandLineTest, MissingArgumentsAreNamedBeforeAnythingIsRead) {
  const struct {
    std::vector<std::string> args;
    const char* unset;
  } cases[] = {{{}, "modelname"}, {{"m"}, "tmax"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unset);
    JobDirectory dir;
    dir.put(standardJob());
    const Outcome outcome = dir.run(c.args);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out + outcome.err, "");
    Files after = dir.contents();
    ASSERT_EQ(after.count("ReturnMsg.txt"), 1u);
    EXPECT_TRUE(after["ReturnMsg.txt"].starts_with(unsetPrefix(c.unset))) << after["ReturnMsg.txt"];
    after.erase("ReturnMsg.txt");
    EXPECT_EQ(after, standardJob());
  }
}

// An empty model name is a given one: the job goes on and fails on the missing ".ops".
TEST(CommandLineTest, EmptyTextsAreGivenValues) {
  JobDirectory dir;
  dir.put(standardJob());
  dir.run({"", "48"});
  EXPECT_EQ(dir.file("ReturnMsg.txt"), std::string(messages::kFileNotFound));
}

}  // namespace
}  // namespace zelquin::e2e
