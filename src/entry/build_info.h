// What the build knows of itself: the project's version and the git commit it was made from.
#pragma once

#include <string_view>

namespace zelquin::build {

// The version of the CMake project, for example "0.1.0".
extern const std::string_view kVersion;
// The short git commit of the source tree at configure time, with "-dirty" when the tree
// had changes; "unknown" for a tree without git.
extern const std::string_view kCommit;

}  // namespace zelquin::build
