// The slopes of the model's two shapes of term in the level they depend on: the saturating
// removal V·y / (K + y) and the Hill term a·A / (B + A) of a power A of a level. The
// Jacobian and the output rates take them from here.
#pragma once

namespace zelquin {

// d/dy of V·y / (K + y).
inline double removalSlope(double V, double K, double y) {
  const double sum = K + y;
  return V * (K / sum) / sum;
}

// d/dA of a·A / (B + A) times A' (the slope of A in its state).
inline double hillSlope(double a, double B, double A, double slopeOfA) {
  const double sum = B + A;
  return a * (B / sum) * (slopeOfA / sum);
}

}  // namespace zelquin
