// The most mesh points refinement may make, read from the settings text.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelquin::bvp {

// The text as a number, read like a decimal number with optional exponent and surrounding
// white space ("1000", " 2e3 ", "+50"). Throws Failure unless it is a finite positive whole
// number ("1e400", beyond the range of a double, is none). Values beyond what any mesh could
// reach are capped (a count of points, never an amount of storage: nothing is allocated
// from it).
std::size_t readNMax(std::string_view text);

}  // namespace zelquin::bvp
