// The store of the parameter vector in force, kept per generation.
#include "model/parameter_store.h"

#include "model/level_power.h"

namespace zelquin {

Model::ParameterStore& makeParameterStore(Model& model, std::uint64_t generation,
                                          const std::vector<double>& P) {
  Model::ParameterStore& store = model.parameters;
  // P(k) is entry k - 1; the callers have checked that all 34 are there.
  store.P3P4 = levelPower(P[2], P[3]);
  store.P15P16 = levelPower(P[14], P[15]);
  store.checked = false;
  store.generation = generation;
  return store;
}

}  // namespace zelquin
