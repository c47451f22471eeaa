// The fixed texts of the program. Tests compare whole texts against these constants.
#pragma once

#include <string>
#include <string_view>

namespace zelquin::messages {

// More than three command-line arguments; printed on standard error, never caught.
inline constexpr std::string_view kTooManyArguments =
    "Run-time Error: File: zelquin Line: 1 Column: 1 The function \"zelquin\" was called with "
    "more than the declared number of inputs (3).";

// The formatted reader's answer for a name that is not a file in the working directory.
inline constexpr std::string_view kFileNotFound = "File not found.";

// Status messages of the limit-cycle search.
inline constexpr std::string_view kLimitCycleFound = "Limit cycle found successfully!";
inline constexpr std::string_view kLimitCycleNotConverged =
    "BVS does not converge! Using seed instead.";
inline constexpr std::string_view kLimitCycleNotFound =
    "Limit cycle not found! Using seed instead.";

// The end of every message of a run that does not fit in its memory limit.
inline constexpr std::string_view kRaiseMemoryLimit =
    " A \"maxMemoryMB\" line in \"Settings.txt\" raises the limit.";

// The failure for a value used while unset: it names the value, then says why it is unset.
inline std::string unsetValue(std::string_view name, std::string_view reason) {
  return "The value \"" + std::string(name) + "\" is not set: " + std::string(reason);
}

}  // namespace zelquin::messages
