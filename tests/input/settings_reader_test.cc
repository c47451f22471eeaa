// "Settings.txt": which lines set which settings, and what reading the file does to it.
#include "input/settings_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/messages.h"
#include "support/scratch_directory.h"

namespace zelquin {
namespace {

// The parsed file as one line: every field, "-" when unset, texts in quotes.
std::string describe(const SettingsFile& file) {
  std::ostringstream out;
  const auto number = [&](const char* name, const std::optional<double>& value) {
    out << name << '=';
    if (value) {
      // NaN is a set value and prints as "nan", which keeps a failed conversion apart from a key
      // that never appeared.
      out << *value;
    } else {
      out << '-';
    }
    out << ' ';
  };
  const auto text = [&](const char* name, const std::optional<std::string>& value) {
    // The quotes tell an empty text, printed as "", from an unset one, printed as -, and make kept
    // blanks visible.
    out << name << '=' << (value ? '"' + *value + '"' : std::string("-")) << ' ';
  };
  // The expected strings rely on this order and on the blank after each field. The memory limit is
  // not printed here; it has a test of its own.
  number("maxStep", file.settings.maxStep);
  number("relt", file.settings.relt);
  number("abst", file.settings.abst);
  number("refine", file.settings.refine);
  text("solver", file.settings.ODESolver);
  text("NMax", file.settings.NMax);
  text("envFile", file.envFile);
  return out.str();
}

struct SettingsCase {
  const char* what;
  const char* contents;
  const char* expected;
};

TEST(ParseSettingsTest, KeysAreExactAndTheLastLineWins) {
  const SettingsCase cases[] = {
      {"the usual file", "maxStep=0.5\nrelt=1e-6\nabst=1e-8\nrefine=1\nsolver=ode45\n",
       "maxStep=0.5 relt=1e-06 abst=1e-08 refine=1 solver=\"ode45\" NMax=- envFile=- "},
      {"no line", "", "maxStep=- relt=- abst=- refine=- solver=- NMax=- envFile=- "},
      {"other case and a blank before '=' are other keys",
       "Solver=ode45\nmaxStep =0.5\nSOLVER=x\n comment=anything\n",
       "maxStep=- relt=- abst=- refine=- solver=- NMax=- envFile=- "},
      {"only the first '=' separates", "envFile=a=b\n",
       "maxStep=- relt=- abst=- refine=- solver=- NMax=- envFile=\"a=b\" "},
      {"a later duplicate wins", "relt=1e-3\nabst=2\nrelt=1e-9",
       "maxStep=- relt=1e-09 abst=2 refine=- solver=- NMax=- envFile=- "},
      {"values are kept as written; NMax stays text", "solver= ode15s \nNMax=1e3\nenvFile=\n\n\n",
       "maxStep=- relt=- abst=- refine=- solver=\" ode15s \" NMax=\"1e3\" envFile=\"\" "},
      {"a value that is not a number, or none, is NaN", "maxStep=fast\nrefine=\nabst= 4 ",
       "maxStep=nan relt=- abst=4 refine=nan solver=- NMax=- envFile=- "},
  };
  for (const SettingsCase& c : cases) {
    // The row's description is added to a failure, and the loop goes on to the remaining rows.
    EXPECT_EQ(describe(parseSettings(c.contents, "Settings.txt")), c.expected) << c.what;
  }
}

TEST(ParseSettingsTest, NumbersKeepTheTextTheyWereReadFrom) {
  const SettingsFile file =
      parseSettings("relt=abc\nmaxStep=1\nrelt= 1e-3 \nsolver=x\nNMax=5\n", "Settings.txt");
  using Texts = std::map<std::string, std::string, std::less<>>;
  // The text follows the last line for its key: "abc" gives way to " 1e-3 ", blanks included. The
  // solver and NMax have no entry because they are text settings.
  EXPECT_EQ(file.settings.numberTexts, (Texts{{"maxStep", "1"}, {"relt", " 1e-3 "}}));
}

TEST(ParseSettingsTest, ALineWithoutEqualsSignFailsNamingIt) {
  EXPECT_EQ(failureOf([] { parseSettings("solver=ode45\n\nrelt 1e-6\n", "Settings.txt"); }),
            "\"Settings.txt\" line 3: \"relt 1e-6\" has no \"=\" between a key and its value.");
}

// The memory limit is a number setting like the solver's; the host never writes it.
TEST(ParseSettingsTest, TheMemoryLimitIsANumber) {
  const auto limit = [](const char* contents) {
    return parseSettings(contents, "Settings.txt").settings.maxMemoryMB;
  };
  EXPECT_EQ(limit("solver=ode45\n"), std::nullopt);
  EXPECT_EQ(limit("maxMemoryMB=512\nmaxMemoryMB=4096\n"), 4096);
  // NaN equals nothing, itself included, so it needs isnan. An unset limit would become 0 here and
  // fail the check.
  EXPECT_TRUE(std::isnan(limit("maxMemoryMB=lots").value_or(0)));
  EXPECT_EQ(limit("MaxMemoryMB=512"), std::nullopt);
}

class ReadSettingsTest : public ScratchDirectoryTest {};

TEST_F(ReadSettingsTest, ReadsDeletesAndSetsEnvFile) {
  put("Settings.txt", "solver=bvp4c\r\nNMax=1000\r\nenvFile=\r\n");
  RunState state;
  const RunSettings settings = ReadSettings(state, disk_);
  EXPECT_EQ(settings.ODESolver, "bvp4c");  // text mode: no carriage return in the value
  EXPECT_EQ(settings.NMax, "1000");
  EXPECT_EQ(state.ENVFILE, "");  // set, though empty
  EXPECT_FALSE(exists("Settings.txt"));

  put("Settings.txt", "solver=ode45\n");
  // A fresh state is needed because the first one already has ENVFILE set, which would hide
  // whether this read left it unset.
  RunState other;
  ReadSettings(other, disk_);
  EXPECT_FALSE(other.ENVFILE.has_value());
}

TEST_F(ReadSettingsTest, AMissingFileTouchesNothingAndARefusedOneIsConsumed) {
  // This file stands by through both failures below, to show that neither a missing nor a refused
  // settings file causes other inputs to be deleted.
  put("Params.txt", "1");
  RunState state;
  EXPECT_EQ(failureOf([&] { ReadSettings(state, disk_); }), messages::kFileNotFound);
  EXPECT_TRUE(exists("Params.txt"));

  // The line has no "=", so parsing fails, yet the file must be gone afterwards. A caller
  // therefore cannot retry the read without writing the file again.
  put("Settings.txt", "solver\n");
  EXPECT_EQ(failureOf([&] { ReadSettings(state, disk_); }),
            "\"Settings.txt\" line 1: \"solver\" has no \"=\" between a key and its value.");
  EXPECT_FALSE(exists("Settings.txt"));
  EXPECT_TRUE(exists("Params.txt"));
}

}  // namespace
}  // namespace zelquin
