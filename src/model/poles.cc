// The poles of the model's rate terms, term by term in the order of the equations.
#include "model/poles.h"

#include <cmath>

namespace zelquin {
namespace {

// One term N / D of the equations, with 1-based positions.
struct Term {
  enum class Kind {
    kRemoval,  // P(rate)*y(level)/(P(half) + y(level))
    kHill,     // N/(P(half)^P(exponent) + y(level)^P(exponent)), N = P(rate) times a power
  };
  Kind kind;
  std::size_t state;
  std::size_t rate;
  std::size_t half;
  std::size_t exponent;  // kHill only
  std::size_t level;
  std::string_view text;
};

using Kind = Term::Kind;
constexpr Term kTerms[] = {
    {Kind::kHill, 1, 2, 3, 4, 6, "P(2)*y(6)^P(4)/(P(3)^P(4) + y(6)^P(4))"},
    {Kind::kRemoval, 1, 5, 6, 0, 1, "P(5)*y(1)/(P(6) + y(1))"},
    {Kind::kRemoval, 2, 10, 11, 0, 2, "P(10)*y(2)/(P(11) + y(2))"},
    {Kind::kRemoval, 3, 12, 13, 0, 3, "P(12)*y(3)/(P(13) + y(3))"},
    {Kind::kHill, 4, 14, 15, 16, 3, "P(14)*P(15)^P(16)/(P(15)^P(16) + y(3)^P(16))"},
    {Kind::kRemoval, 4, 17, 18, 0, 4, "P(17)*y(4)/(P(18) + y(4))"},
    {Kind::kRemoval, 5, 22, 23, 0, 5, "P(22)*y(5)/(P(23) + y(5))"},
    {Kind::kRemoval, 6, 24, 25, 0, 6, "P(24)*y(6)/(P(25) + y(6))"},
    {Kind::kRemoval, 7, 27, 28, 0, 7, "P(27)*y(7)/(P(28) + y(7))"},
    {Kind::kRemoval, 8, 5, 6, 0, 8, "P(5)*y(8)/(P(6) + y(8))"},
    {Kind::kRemoval, 9, 17, 18, 0, 9, "P(17)*y(9)/(P(18) + y(9))"},
};

bool oppositeSigns(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// True when no term can have a pole between the two points: every level of both points is
// at least 0 and every half constant above 0, so each denominator (K + y, or A + y^n with
// A = K^n) is above 0 at both points. A comparison fails for a NaN, which then takes the
// terms one by one.
bool noDenominatorCanVanish(const std::vector<double>& P, const Vector& from, const Vector& to) {
  bool positive = true;
  for (const Term& term : kTerms) {
    const auto level = Eigen::Index(term.level - 1);
    positive &= P[term.half - 1] > 0;
    positive &= from[level] >= 0;
    positive &= to[level] >= 0;
  }
  return positive;
}

}  // namespace

std::optional<PoleCrossing> poleBetween(const std::vector<double>& P, const Vector& from,
                                        const Vector& to) {
  if (noDenominatorCanVanish(P, from, to)) return std::nullopt;
  const auto p = [&P](std::size_t k) { return P[k - 1]; };
  for (const Term& term : kTerms) {
    const double a = from[Eigen::Index(term.level - 1)];
    const double b = to[Eigen::Index(term.level - 1)];
    double before = 0;
    double after = 0;
    if (term.kind == Kind::kRemoval) {
      // At the pole y = -K, so the numerator is -V*K.
      const double K = p(term.half);
      if (p(term.rate) == 0 || K == 0) continue;
      before = K + a;
      after = K + b;
    } else {
      // y^n with a whole n > 0 is continuous, so a change of sign of A + y^n passes its zero,
      // where the numerator is -P(rate)*A (activation) or P(rate)*A (production).
      const double n = p(term.exponent);
      if (!(n > 0) || !std::isfinite(n) || std::trunc(n) != n) continue;
      const double A = std::pow(p(term.half), n);
      if (p(term.rate) == 0 || A == 0) continue;
      before = A + std::pow(a, n);
      after = A + std::pow(b, n);
    }
    if (oppositeSigns(before, after)) return PoleCrossing{term.state, term.text, before, after};
  }
  return std::nullopt;
}

}  // namespace zelquin
