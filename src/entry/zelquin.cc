// The command entry: argument count, mode dispatch by table, and the failure guard.
#include "entry/zelquin.h"

#include <array>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string_view>

#include "entry/run_driver.h"
#include "entry/run_state.h"
#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/unset.h"

namespace zelquin {
namespace {

using OptionalText = std::optional<std::string>;

struct CommandLine {
  OptionalText modelname;
  OptionalText tmax;
};

constexpr std::string_view kNoModelName = "the command line gives no model name.";
constexpr std::string_view kNoDuration = "the command line gives no duration (tmax).";

void runJob(const CommandLine& line, FileSystem& files) {
  const std::string& modelname = need(line.modelname, "modelname", kNoModelName);
  const std::string& tmax = need(line.tmax, "tmax", kNoDuration);
  RunState state;
  run(state, files, modelname, tmax);
}

// The "final" job does nothing beyond checking that it was given a model name.
void finalJob(const CommandLine& line, FileSystem&) {
  need(line.modelname, "modelname", kNoModelName);
}

struct Mode {
  std::string_view name;
  void (*job)(const CommandLine&, FileSystem&);
};

// Modes are compared exactly: whole text, case-sensitive, no trimming.
constexpr std::array kModes{Mode{"run", runJob}, Mode{"final", finalJob}};

const Mode* findMode(std::string_view name) {
  for (const Mode& mode : kModes) {
    if (mode.name == name) return &mode;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> failureOf(const std::function<void()>& job) {
  try {
    job();
    return std::nullopt;
  } catch (const Failure& failure) {
    return failure.message();
  } catch (const std::bad_alloc&) {
    return std::string("Out of memory: the job needs more memory than the machine could give.");
  } catch (const std::exception& error) {
    return "Internal error: " + std::string(error.what());
  } catch (...) {
    return std::string("Internal error: an unknown failure ended the job.");
  }
}

int zelquinMain(std::span<const std::string> args, FileSystem& files, std::ostream& err) {
  if (args.size() > 3) {
    err << messages::kTooManyArguments << '\n';
    return kExitArguments;
  }
  CommandLine line;
  if (!args.empty()) line.modelname = args[0];
  if (args.size() >= 2) line.tmax = args[1];
  const std::string_view modeName = args.size() >= 3 ? std::string_view(args[2]) : "run";

  const Mode* mode = findMode(modeName);
  if (mode == nullptr) return kExitOk;  // any other mode: nothing happens

  const std::optional<std::string> message = failureOf([&] { mode->job(line, files); });
  if (!message) return kExitOk;
  try {
    ReturnMsg(files, *message);
  } catch (const std::exception& error) {
    err << error.what() << '\n' << "The failure that could not be reported: " << *message << '\n';
    return kExitUncaught;
  }
  return kExitOk;
}

}  // namespace zelquin
