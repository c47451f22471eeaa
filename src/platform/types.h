// Numeric types shared by the solver suite: one place for the Eigen aliases.
#pragma once

#include <Eigen/Core>

namespace zelquin {

using Vector = Eigen::VectorXd;
using Matrix = Eigen::MatrixXd;

}  // namespace zelquin
