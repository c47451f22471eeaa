// The weighted maximum norm in which every integrator measures errors and changes.
#pragma once

#include "platform/types.h"

namespace zelquin::ode {

// max_i |e_i| / max(|yOld_i|, |yNew_i|, threshold), where threshold = AbsTol / RelTol, so
// that `norm <= RelTol` means |e_i| <= max(RelTol * max(|yOld_i|, |yNew_i|), AbsTol) for
// every component. A NaN or infinite entry (of e or of the weights) gives +Inf: the caller
// treats such a step as failed rather than comparing with NaN.
double weightedMaxNorm(const Vector& e, const Vector& yOld, const Vector& yNew, double threshold);

// The same with weights max(|y_i|, threshold) from one state only.
double weightedMaxNorm(const Vector& e, const Vector& y, double threshold);

// Index (0-based) of the first entry that is NaN or infinite, or -1 if all are finite.
Eigen::Index firstNonFinite(const Vector& v);

}  // namespace zelquin::ode
