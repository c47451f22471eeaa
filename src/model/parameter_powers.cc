// The parameter-only powers of the model, kept per parameter vector.
#include "model/parameter_powers.h"

#include "model/level_power.h"

namespace zelquin {

ParameterPowers parameterPowers(RunState& state, std::uint64_t generation,
                                const std::vector<double>& P) {
  auto& store = state.parameterPowers;
  if (store.generation != generation) {
    // P(k) is entry k - 1; the callers have checked that all 34 are there.
    store.P3P4 = levelPower(P[2], P[3]);
    store.P15P16 = levelPower(P[14], P[15]);
    store.generation = generation;
  }
  return {store.P3P4, store.P15P16};
}

}  // namespace zelquin
