// The coefficients of the explicit Runge-Kutta pairs, as exact fractions:
// Dormand & Prince, "A family of embedded Runge-Kutta formulae", J. Comput. Appl. Math. 6
// (1980) 19-26, with the continuous extension of Shampine, "Some practical Runge-Kutta
// formulas", Math. Comp. 46 (1986) 135-150; and Bogacki & Shampine, "A 3(2) pair of
// Runge-Kutta formulas", Appl. Math. Lett. 2 (1989) 321-325, with its cubic Hermite
// interpolant written in the stages.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelquin::ode {

// num/den; converted to the nearest double (both parts are exact doubles, the division is
// correctly rounded).
struct Fraction {
  std::int64_t num = 0;
  std::int64_t den = 1;
  constexpr double value() const { return double(num) / double(den); }
};

inline constexpr int kMaxStages = 7;
inline constexpr int kMaxInterpolantDegree = 4;

// y_{n+1} = y_n + h sum_i b_i K_i with K_i = f(t_n + c_i h, y_n + h sum_{j<i} a_ij K_j).
// The error estimate is h sum_i e_i K_i with e = b - b*, b* the embedded formula. Both pairs
// are "first same as last": the last row of a equals b, so the last stage is f(t_{n+1},
// y_{n+1}), the next step's first. The continuous extension is
// y(t_n + s h) = y_n + h sum_i K_i sum_q interpolant[i][q-1] s^q.
struct RungeKuttaTableau {
  std::string_view name;
  int stages;
  int order;          // of b
  int embeddedOrder;  // of b* = b - e
  int interpolantOrder;
  Fraction c[kMaxStages];
  Fraction a[kMaxStages][kMaxStages];
  Fraction b[kMaxStages];
  Fraction e[kMaxStages];
  Fraction interpolant[kMaxStages][kMaxInterpolantDegree];
};

inline constexpr RungeKuttaTableau kDormandPrince54{
    .name = "Dormand-Prince 5(4)",
    .stages = 7,
    .order = 5,
    .embeddedOrder = 4,
    .interpolantOrder = 4,
    .c = {{0}, {1, 5}, {3, 10}, {4, 5}, {8, 9}, {1}, {1}},
    .a =
        {
            {},
            {{1, 5}},
            {{3, 40}, {9, 40}},
            {{44, 45}, {-56, 15}, {32, 9}},
            {{19372, 6561}, {-25360, 2187}, {64448, 6561}, {-212, 729}},
            {{9017, 3168}, {-355, 33}, {46732, 5247}, {49, 176}, {-5103, 18656}},
            {{35, 384}, {0}, {500, 1113}, {125, 192}, {-2187, 6784}, {11, 84}},
        },
    .b = {{35, 384}, {0}, {500, 1113}, {125, 192}, {-2187, 6784}, {11, 84}, {0}},
    .e = {{71, 57600}, {0}, {-71, 16695}, {71, 1920}, {-17253, 339200}, {22, 525}, {-1, 40}},
    .interpolant =
        {
            {{1}, {-183, 64}, {37, 12}, {-145, 128}},
            {{0}, {0}, {0}, {0}},
            {{0}, {1500, 371}, {-1000, 159}, {1000, 371}},
            {{0}, {-125, 32}, {125, 12}, {-375, 64}},
            {{0}, {9477, 3392}, {-729, 106}, {25515, 6784}},
            {{0}, {-11, 7}, {11, 3}, {-55, 28}},
            {{0}, {3, 2}, {-4}, {5, 2}},
        },
};

inline constexpr RungeKuttaTableau kBogackiShampine32{
    .name = "Bogacki-Shampine 3(2)",
    .stages = 4,
    .order = 3,
    .embeddedOrder = 2,
    .interpolantOrder = 3,
    .c = {{0}, {1, 2}, {3, 4}, {1}},
    .a =
        {
            {},
            {{1, 2}},
            {{0}, {3, 4}},
            {{2, 9}, {1, 3}, {4, 9}},
        },
    .b = {{2, 9}, {1, 3}, {4, 9}, {0}},
    .e = {{-5, 72}, {1, 12}, {1, 9}, {-1, 8}},
    .interpolant =
        {
            {{1}, {-4, 3}, {5, 9}},
            {{0}, {1}, {-2, 3}},
            {{0}, {4, 3}, {-8, 9}},
            {{0}, {-1}, {1}},
        },
};

}  // namespace zelquin::ode
