// The command entry: argument count, mode dispatch by table, and the failure guard.
#include "entry/zelquin.h"

#include <array>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string_view>

#include "entry/run_context.h"
#include "entry/run_driver.h"
#include "entry/run_state.h"
#include "entry/stop_message.h"
#include "output/result_writer.h"
#include "platform/cancellation.h"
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
constexpr const char* kReturnMsgFile = "ReturnMsg.txt";

void runJob(const CommandLine& line, RunState& state, RunContext& context, FileSystem& files) {
  const std::string& modelname = need(line.modelname, "modelname", kNoModelName);
  const std::string& tmax = need(line.tmax, "tmax", kNoDuration);
  run(state, context, files, modelname, tmax);
}

// The "final" job does nothing beyond checking that it was given a model name.
void finalJob(const CommandLine& line, RunState&, RunContext&, FileSystem&) {
  need(line.modelname, "modelname", kNoModelName);
}

struct Mode {
  std::string_view name;
  void (*job)(const CommandLine&, RunState&, RunContext&, FileSystem&);
};

// Modes are compared exactly: whole text, case-sensitive, no trimming.
constexpr std::array kModes{Mode{"run", runJob}, Mode{"final", finalJob}};

const Mode* findMode(std::string_view name) {
  for (const Mode& mode : kModes) {
    if (mode.name == name) return &mode;
  }
  return nullptr;
}

// How a job ended: completed, failed with a message, or stopped by a signal.
struct JobEnd {
  std::optional<std::string> failure;
  std::optional<int> stoppedBy;
};

// Runs the job inside the failure guard. A stop is no failure: it is told apart.
JobEnd guarded(const Mode& mode, const CommandLine& line, RunState& state, RunContext& context,
               FileSystem& files) {
  try {
    return {failureOf([&] { mode.job(line, state, context, files); }), std::nullopt};
  } catch (const Stopped& stop) {
    return {std::nullopt, stop.signal};
  }
}

// Writes the job's message to "ReturnMsg.txt". When it cannot be written, the file of an
// earlier job is removed (so that its message does not pass for this one's) and the reason
// and the message go to `err`; returns false then.
bool report(FileSystem& files, const std::string& message, std::ostream& err) {
  try {
    ReturnMsg(files, message);
    return true;
  } catch (const std::exception& error) {
    err << error.what() << '\n';
    try {
      if (files.kind(kReturnMsgFile) == FileKind::kRegular) {
        files.remove(kReturnMsgFile);
        err << "The \"ReturnMsg.txt\" of an earlier job has been removed.\n";
      }
    } catch (const std::exception& removal) {
      err << removal.what() << '\n';
    }
    err << "The message that could not be written: " << message << '\n';
    return false;
  }
}

}  // namespace

std::optional<std::string> failureOf(const std::function<void()>& job) {
  try {
    job();
    return std::nullopt;
  } catch (const Stopped&) {
    throw;  // not a failure of the job: its caller tells a stop apart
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

int zelquinMain(std::span<const std::string> args, FileSystem& files, std::ostream& err,
                const Cancellation* cancellation, const MemoryLimit& memoryCeiling) {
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

  RunState state;
  RunContext context;
  context.cancellation = cancellation;
  context.memoryCeiling = memoryCeiling;
  const JobEnd end = guarded(*mode, line, state, context, files);
  if (end.stoppedBy) {
    // Nothing more is put in place or deleted: the temporaries go, the seed stays.
    context.results.waiting.reset();
    report(files, stopMessage(state, context, *end.stoppedBy), err);
    return kExitStopped + *end.stoppedBy;
  }
  if (!end.failure) return kExitOk;
  if (!report(files, *end.failure, err)) return kExitUncaught;
  // After the message, so that a job that cannot report keeps its seed.
  try {
    settleResultFiles(context, files);
  } catch (const std::exception& error) {
    err << error.what() << '\n';
    return kExitUncaught;
  }
  return kExitOk;
}

}  // namespace zelquin
