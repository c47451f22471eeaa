// Reader of "Settings.txt": the solver and its tolerances, as key=value lines.
#pragma once

#include <optional>
#include <string>

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// The six solver settings; each stays unset when the file has no line with its key.
struct RunSettings {
  std::optional<double> maxStep;
  std::optional<double> relt;
  std::optional<double> abst;
  std::optional<double> refine;
  std::optional<std::string> ODESolver;
  std::optional<std::string> NMax;
};

// Reads and deletes "Settings.txt"; sets ENVFILE when the file has an "envFile" line.
RunSettings ReadSettings(RunState& state, FileSystem& files);

}  // namespace zelquin
