// The cycles of the extension zelquin._engine: the limit-cycle search over a seed given as
// arrays, the free cycle of an autonomous job and the Floquet multipliers of a cycle.
#pragma once

#include <pybind11/pybind11.h>

namespace zelquin {

// Adds limit_cycle, free_cycle, floquet and limit_cycle_messages to the module.
void registerCycles(pybind11::module_& m);

}  // namespace zelquin
