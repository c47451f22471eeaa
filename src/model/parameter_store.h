// What the model keeps of one parameter vector: the two powers of parameters alone,
// P(3)^P(4) and P(15)^P(16), computed once per vector instead of at every evaluation, and
// whether the vector was found sound.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace zelquin {

// The store of `P`, the parameter vector of generation `generation` (param_t's result): the
// model's store as it is when it was made for that generation, else made afresh for it,
// with the powers as levelPower gives them and not yet checked. P holds at least 16 values.
// Inline: the model asks at every evaluation, and the store is made anew only per vector.
Model::ParameterStore& makeParameterStore(Model& model, std::uint64_t generation,
                                          const std::vector<double>& P);
inline Model::ParameterStore& parameterStore(Model& model, std::uint64_t generation,
                                             const std::vector<double>& P) {
  if (model.parameters.generation == generation) return model.parameters;
  return makeParameterStore(model, generation, P);
}

}  // namespace zelquin
