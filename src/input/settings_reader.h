// Reader of "Settings.txt": the solver and its tolerances, as key=value lines.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// The six solver settings and the memory limit; each stays unset when the file has no line
// with its key.
struct RunSettings {
  std::optional<double> maxStep;
  std::optional<double> relt;
  std::optional<double> abst;
  std::optional<double> refine;
  std::optional<std::string> ODESolver;
  std::optional<std::string> NMax;
  // The value text of each numeric setting as written, by key ("relt" -> "abc"): a number
  // refused later is quoted in the user's words, not as the NaN it converted to.
  std::map<std::string, std::string, std::less<>> numberTexts;
  // Megabytes that the run's tables and inputs may hold; the host does not write it.
  std::optional<double> maxMemoryMB;
};

// What "Settings.txt" holds: the settings record and the value of its "envFile" line, if any.
struct SettingsFile {
  RunSettings settings;
  std::optional<std::string> envFile;
};

// Parses the text of "Settings.txt" (`fileName` names it in messages): one key=value record
// per line, blank lines skipped; a line without "=" is an error naming the line.
SettingsFile parseSettings(std::string_view contents, const std::string& fileName);

// Reads and deletes "Settings.txt"; sets ENVFILE when the file has an "envFile" line.
RunSettings ReadSettings(RunState& state, FileSystem& files);

}  // namespace zelquin
