// The right-hand side of the nine-state light-driven oscillator and its output codes.
#pragma once

#include "entry/run_state.h"
#include "model/model.h"
#include "platform/types.h"

namespace zelquin {

// When an evaluation sets OUTPUT: at once, or only when the sampler asks (fillOutputs), so
// that the evaluations a solver makes between two result rows cost no output codes. The
// later way is for callers whose run ends at a failed evaluation (the integrators): one that
// fails after its parameter lookup leaves P of its own time, which a later fillOutputs would
// use for the outputs of the evaluation before.
enum class Outputs { kNow, kWhenSampled };

// dydt = the nine derivatives at (t, y). Leaves LD_VAL, TEMP_VAL and P of time t in the
// model's run state and sets the entries of OUTPUT whose codes are known (with kWhenSampled:
// keeps what they need, for fillOutputs).
void equations(Model& model, double t, const Vector& y, Vector& dydt,
               Outputs outputs = Outputs::kNow);

// Sets OUTPUT as the latest evaluation would have set it, if that was made with kWhenSampled
// and OUTPUT has not been set from it yet; otherwise changes nothing.
void fillOutputs(RunState& state);

}  // namespace zelquin
