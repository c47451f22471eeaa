// Robertson's chemical reaction, the classic stiff test: rates from 0.04 to 3e7.
// y(40) = (0.7158270687, 9.185534765e-6, 0.2841637457) (the ODEPACK demonstration output,
// recomputed with SciPy); y(1e11) = (2.083340149701255e-8, 8.333360770334713e-14,
// 0.9999999791665050) (the Bari test set). Use AbsTol <= 1e-6 RelTol for y2.
// y(1e8) from SciPy 1.10 (Debian's python3-scipy), where Radau, BDF and LSODA agree to 4e-9:
//   solve_ivp(f, (0, 1e8), [1, 0, 0], method="Radau", rtol=1e-10, atol=[1e-14, 1e-20, 1e-14],
//             jac=J).y[:, -1]
// with f and J the right-hand side and Jacobian below.
#pragma once

#include "platform/types.h"

namespace zelquin::problems {

struct Robertson {
  static void rhs(double /*t*/, const Vector& y, Vector& dydt) {
    dydt[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    dydt[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
    dydt[2] = 3e7 * y[1] * y[1];
  }
  static void jacobian(double /*t*/, const Vector& y, Matrix& J) {
    J.resize(3, 3);
    J << -0.04, 1e4 * y[2], 1e4 * y[1],               //
        0.04, -1e4 * y[2] - 6e7 * y[1], -1e4 * y[1],  //
        0, 6e7 * y[1], 0;
  }
  static Vector initial() {
    Vector y(3);
    y << 1, 0, 0;
    return y;
  }
  static Vector at40() {
    Vector y(3);
    y << 0.7158270687, 9.185534765e-6, 0.2841637457;
    return y;
  }
  static Vector at1e8() {
    Vector y(3);
    y << 2.0824175122e-5, 8.3298414299e-11, 0.99997917574158;
    return y;
  }
  static Vector at1e11() {
    Vector y(3);
    y << 2.083340149701255e-8, 8.333360770334713e-14, 0.9999999791665050;
    return y;
  }
};

}  // namespace zelquin::problems
