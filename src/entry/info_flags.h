// "--help" and "--version": answered only when the flag is the one and only argument, so
// that every command line a host writes keeps its meaning.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace zelquin {

// The text to print on standard output for a command line that is one info flag alone, or
// nothing for any other command line (which then runs as a job).
std::optional<std::string> infoFlagAnswer(std::span<const std::string> args);

// What "--help" prints: the command line, the files, the settings keys and the solvers.
std::string helpText();

// What "--version" prints: "zelquin <version> (commit <commit>)" and a line end.
std::string versionText();

}  // namespace zelquin
