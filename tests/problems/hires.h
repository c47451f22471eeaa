// HIRES, eight equations of plant physiology (the Bari test set): mildly stiff, y(321.8122)
// below (Bari; recomputed with SciPy's VODE and DOP853 at 1e-12 and 1e-13).
#pragma once

#include "platform/types.h"

namespace zelquin::problems {

struct Hires {
  static constexpr double kEnd = 321.8122;

  static void rhs(double /*t*/, const Vector& y, Vector& dydt) {
    dydt[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
    dydt[1] = 1.71 * y[0] - 8.75 * y[1];
    dydt[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
    dydt[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
    dydt[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
    dydt[5] = -280 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
    dydt[6] = 280 * y[5] * y[7] - 1.81 * y[6];
    dydt[7] = -dydt[6];
  }
  static Vector initial() {
    Vector y(8);
    y << 1, 0, 0, 0, 0, 0, 0, 0.0057;
    return y;
  }
  static Vector atEnd() {
    Vector y(8);
    y << 0.7371312573325668e-3, 0.1442485726316185e-3, 0.5888729740967575e-4, 0.1175651343283149e-2,
        0.2386356198831331e-2, 0.6238968252742796e-2, 0.2849998395185769e-2, 0.2850001604814231e-2;
    return y;
  }
};

}  // namespace zelquin::problems
