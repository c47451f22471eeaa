// The command entry: the argument count, the mode dispatch and the failure guard.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "platform/file_system.h"
#include "platform/return_message.h"  // ReturnMsg, which the failure guard writes with

namespace zelquin {

// Exit statuses. kOk also covers a job whose failure went to "ReturnMsg.txt": the host reads
// the file. The others are failures nothing could catch.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUncaught = 1;   // "ReturnMsg.txt" itself could not be written
inline constexpr int kExitArguments = 2;  // more than three arguments

// Runs `job` inside the failure guard and returns the message of the failure that ended it,
// as the program writes it to "ReturnMsg.txt", or nothing when it completed. Every failure
// becomes readable text: ours carry their message, the library's say what ran out.
std::optional<std::string> failureOf(const std::function<void()>& job);

// Runs one job for the arguments after the program name (modelname tmax [mode]) against
// `files`; uncaught failures are reported on `err`. Returns the exit status.
int zelquinMain(std::span<const std::string> args, FileSystem& files, std::ostream& err);

}  // namespace zelquin
