// Reader of "Settings.txt": key=value lines matched against the known keys.
#include "input/settings_reader.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/failure.h"
#include "platform/number_text.h"
#include "platform/quoted_text.h"
#include "platform/text_reader.h"

namespace zelquin {
namespace {

constexpr const char* kSettingsFile = "Settings.txt";
// The key takes everything up to the first "=", which is dropped; the value is the rest of
// the line, kept as written (blanks, further "=").
constexpr std::string_view kSettingsFormat = "%[^=]%*c%[^\n]";

// Where each known key stores its value, in the order the keys are tested: a number, a
// text, or (neither) the run state's ENVFILE.
struct KnownKey {
  const char* key;
  std::optional<double> RunSettings::*number;
  std::optional<std::string> RunSettings::*text;
};

constexpr std::array<KnownKey, 8> kKnownKeys{{
    {"maxStep", &RunSettings::maxStep, nullptr},
    {"relt", &RunSettings::relt, nullptr},
    {"abst", &RunSettings::abst, nullptr},
    {"refine", &RunSettings::refine, nullptr},
    {"solver", nullptr, &RunSettings::ODESolver},
    {"NMax", nullptr, &RunSettings::NMax},
    {"envFile", nullptr, nullptr},
    {"maxMemoryMB", &RunSettings::maxMemoryMB, nullptr},
}};

// A line that holds text but no "=" names no setting: say so, in the user's words rather
// than the reader's format (lines of white space only are skipped, as the reader skips them).
void checkEveryLineHasEquals(std::string_view contents, const std::string& fileName) {
  std::size_t lineNumber = 0;
  while (!contents.empty()) {
    ++lineNumber;
    const std::size_t end = std::min(contents.find('\n'), contents.size());
    const std::string_view line = contents.substr(0, end);
    contents.remove_prefix(std::min(end + 1, contents.size()));
    const bool blank = line.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
    if (!blank && line.find('=') == std::string_view::npos) {
      throw Failure(quote(fileName) + " line " + std::to_string(lineNumber) + ": " + quote(line) +
                    " has no \"=\" between a key and its value.");
    }
  }
}

}  // namespace

SettingsFile parseSettings(std::string_view contents, const std::string& fileName) {
  checkEveryLineHasEquals(contents, fileName);
  const std::vector<TextColumn> columns = textread(contents, kSettingsFormat, fileName);
  const std::vector<std::string>& Settings = columns[0].texts;
  const std::vector<std::string>& SettingVals = columns[1].texts;

  SettingsFile file;
  for (std::size_t i = 0; i < Settings.size(); ++i) {
    for (const KnownKey& known : kKnownKeys) {
      if (Settings[i] != known.key) continue;
      if (known.number) {
        file.settings.*known.number = str2double(SettingVals[i]);
        file.settings.numberTexts[known.key] = SettingVals[i];
      } else if (known.text) {
        file.settings.*known.text = SettingVals[i];
      } else {
        file.envFile = SettingVals[i];
      }
      break;  // a later line with the same key stores again, so the last one wins
    }
  }
  return file;
}

RunSettings ReadSettings(RunState& state, FileSystem& files) {
  // The file is consumed once read, even when a line of it is refused: every job brings a
  // fresh one, and a refused one would only be read again by the next job.
  const std::string text = readTextFile(files, kSettingsFile);
  files.remove(kSettingsFile);
  SettingsFile file = parseSettings(text, kSettingsFile);
  if (file.envFile) state.ENVFILE = std::move(file.envFile);
  return file.settings;
}

}  // namespace zelquin
