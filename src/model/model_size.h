// The size of the model: the states it integrates and the parameters its formulas read.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace zelquin {

inline constexpr Eigen::Index kStates = 9;      // y(1) to y(9)
inline constexpr std::size_t kParameters = 34;  // P(1) to P(34); any beyond are not read

}  // namespace zelquin
