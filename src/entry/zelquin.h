// The command entry: the argument count, the mode dispatch and the failure guard.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "platform/cancellation.h"
#include "platform/file_system.h"
#include "platform/memory_budget.h"
#include "platform/return_message.h"  // ReturnMsg, which the failure guard writes with

namespace zelquin {

// Exit statuses. kOk also covers a job whose failure went to "ReturnMsg.txt": the host reads
// the file. The others are failures nothing could catch.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUncaught = 1;   // "ReturnMsg.txt" itself could not be written
inline constexpr int kExitArguments = 2;  // more than three arguments
// A job stopped by a signal: kExitStopped plus its number (the shell's convention), for the
// program to end as that signal would (endAsSignal).
inline constexpr int kExitStopped = 128;

// Runs `job` inside the failure guard and returns the message of the failure that ended it,
// as the program writes it to "ReturnMsg.txt", or nothing when it completed. Every failure
// becomes readable text: ours carry their message, the library's say what ran out. A stop
// (Stopped) is no failure and passes through.
std::optional<std::string> failureOf(const std::function<void()>& job);

// Runs one job for the arguments after the program name (modelname tmax [mode]) against
// `files`; uncaught failures are reported on `err`. Returns the exit status.
//
// `memoryCeiling` is the most the run's memory account may hold, whatever its settings ask:
// the program gives what the process's resource limits leave (processMemoryLimit).
//
// `cancellation`, when given, can stop the job from outside (a signal handler, another
// thread): the job stops where it notices, within a step, a Newton iteration or a written
// chunk, leaves every result name as it was or whole and its seed in place, and reports in
// "ReturnMsg.txt" the signal, how far it got and the result files it had replaced. A stop
// that comes after the job's last file was put in place changes nothing: the job is done.
int zelquinMain(std::span<const std::string> args, FileSystem& files, std::ostream& err,
                const Cancellation* cancellation = nullptr,
                const MemoryLimit& memoryCeiling = MemoryLimit{MemoryBudget::kUnlimited});

}  // namespace zelquin
