// The check of the integrator settings against the texts they were read from.
#pragma once

#include "engine/solver_dispatch.h"

namespace zelquin {

// The integrators take a RelTol and an AbsTol that are positive and finite, a MaxStep that
// is positive (Inf: no limit) and a Refine below 2^31 (below 1 or NaN acts as 1). A value
// with a source that breaks these rules fails here, naming the file, the key and the text
// as written, in the order RelTol, AbsTol, MaxStep, Refine, as the integrators check them.
void checkIntegratorSettings(const OdeRunOptions& options);

}  // namespace zelquin
