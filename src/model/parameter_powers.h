// The model's two powers of parameters alone, P(3)^P(4) and P(15)^P(16), computed once per
// parameter vector instead of at every evaluation.
#pragma once

#include <cstdint>
#include <vector>

#include "entry/run_state.h"

namespace zelquin {

struct ParameterPowers {
  double P3P4;
  double P15P16;
};

// The powers of `P`, the parameter vector of generation `generation` (param_t's result),
// as levelPower gives them: from the run state's store when they were made for that
// generation, else computed and stored. `equations` and `jacobian` share the store, so both
// see the same bits for the same vector.
ParameterPowers parameterPowers(RunState& state, std::uint64_t generation,
                                const std::vector<double>& P);

}  // namespace zelquin
