// The stepper of ode23tb: TR-BDF2, a trapezoidal stage from t_n to t_n + gamma h followed
// by a BDF2 stage to t_{n+1}, gamma = 2 - sqrt 2. As a Runge-Kutta method it is a stiffly
// accurate, L-stable ESDIRK of order 2 whose two implicit stages share one iteration
// matrix, with an embedded formula of order 3 for the error estimate. Bank et al.,
// "Transient simulation of silicon devices and circuits" (1985); Hosea & Shampine,
// "Analysis and implementation of TR-BDF2" (1996), whose filtered estimate this follows.
// Points between the step ends come from the solutions alone, not from the stage slopes.
#pragma once

#include <cmath>
#include <numbers>

#include "solvers/newton_one_stepper.h"
#include "solvers/runge_kutta_tableaus.h"

namespace zelquin::ode {

// r + s sqrt 2 with rational r and s: every coefficient of TR-BDF2 is of this form, so the
// tests check the order conditions exactly.
struct Surd2 {
  Fraction rational;
  Fraction sqrt2;
  double value() const { return rational.value() + sqrt2.value() * std::numbers::sqrt2; }
};

// With slopes z = h f: y_gamma = y_n + d z_n + d z_gamma, y_{n+1} = y_n + w z_n + w z_gamma +
// d z_{n+1}; the Butcher tableau has c = (0, gamma, 1), rows (0, 0, 0), (d, d, 0), (w, w, d)
// and b = its last row. The embedded order-3 weights are bHat; the estimate uses
// e = bHat - b. The second stage's iteration starts from the line through z_n and
// z_gamma at c = 1: predictor[0] z_n + predictor[1] z_gamma.
struct TrBdf2Coefficients {
  Surd2 gamma;
  Surd2 d;
  Surd2 w;
  Surd2 bHat[3];
  Surd2 e[3];
  Surd2 predictor[2];
};

inline constexpr TrBdf2Coefficients kTrBdf2{
    .gamma = {{2}, {-1}},          // 2 - sqrt 2
    .d = {{1}, {-1, 2}},           // gamma / 2 = 1 - sqrt(2) / 2
    .w = {{0}, {1, 4}},            // sqrt(2) / 4
    .bHat = {{{1, 3}, {-1, 12}},   // (1 - w) / 3
             {{1, 3}, {1, 4}},     // (3 w + 1) / 3
             {{1, 3}, {-1, 6}}},   // d / 3
    .e = {{{1, 3}, {-1, 3}},       // (1 - sqrt 2) / 3
          {{1, 3}, {0}},           // 1 / 3
          {{-2, 3}, {1, 3}}},      // (sqrt 2 - 2) / 3
    .predictor = {{{0}, {-1, 2}},  // 1 - 1 / gamma = -sqrt(2) / 2
                  {{1}, {1, 2}}},  // 1 / gamma = 1 + sqrt(2) / 2
};

// All work vectors are sized once in start(); a step allocates nothing.
class TrBdf2 final : public NewtonOneStepper {
 public:
  explicit TrBdf2(double refreshRatio = SimplifiedNewton::kRefreshRatio);

  double start(StepperContext& context, double t0, const Vector& y0, const Vector& f0, double hmax,
               double hmin) override;
  AttemptResult attempt(const StepSpan& span) override;
  void accept() override;
  void interpolate(double s, Vector& y) const override;
  double restart(double t, const Vector& y, const Vector& f, double hmax, double hmin,
                 double cutFrom) override;

 private:
  double gamma_, d_, w_, e_[3], predictor_[2];

  Vector slope_;  // z_{n+1} / h of the step before (first same as last), f at a (re)start
  Vector yPrev_;  // the step accepted last: y_n, y_gamma, and its three slopes z
  Vector yGamma_;
  Vector zPrev_, zGamma_, zNew_;
  Vector zStart_;        // the latest attempt's z_n
  double hAttempt_ = 0;  // signed
  double hPrev_ = 0;     // signed step accepted last
  Vector yBefore_;       // y_{n-1}, the start of the step before it, while of the same piece
  double hBefore_ = 0;   // signed, that step's; 0 when it is not known
};

}  // namespace zelquin::ode
