// Exact rational arithmetic for the tableau tests: reduced fractions of 64-bit integers
// whose every operation checks for overflow (a test that overflowed would prove nothing).
#pragma once

#include <cstdint>
#include <numeric>
#include <ostream>
#include <stdexcept>

#include "solvers/runge_kutta_tableaus.h"

namespace zelquin::testing {

// Both constructors end in normalise(), which keeps the sign on the numerator and the terms
// lowest, so equal values have equal fields and operator== can compare them directly.
class Rational {
 public:
  // The defaults let a plain integer convert implicitly, as in sum = 0 or 1 / gamma.
  constexpr Rational(std::int64_t num = 0, std::int64_t den = 1) : num_(num), den_(den) {
    normalise();
  }
  constexpr Rational(ode::Fraction f) : Rational(f.num, f.den) {}  // NOLINT: implicit

  friend Rational operator+(Rational x, Rational y) {
    // 1/6 + 1/3 forms 9/18, which the constructor reduces to 1/2; the unreduced products must fit
    // too, or this throws.
    return {add(mul(x.num_, y.den_), mul(y.num_, x.den_)), mul(x.den_, y.den_)};
  }
  friend Rational operator-(Rational x, Rational y) { return x + Rational(-y.num_, y.den_); }
  friend Rational operator*(Rational x, Rational y) {
    // Cross-reduce first to keep the products small.
    const std::int64_t g1 = std::gcd(x.num_, y.den_);  // >= 1: denominators are not 0
    const std::int64_t g2 = std::gcd(y.num_, x.den_);
    // For 4/9 * 3/8, g1 = 4 and g2 = 3 leave (1 * 1) / (3 * 2) = 1/6.
    return {mul(x.num_ / g1, y.num_ / g2), mul(x.den_ / g2, y.den_ / g1)};
  }
  friend Rational operator/(Rational x, Rational y) {
    if (y.num_ == 0) throw std::domain_error("division by zero");
    // A negative divisor puts its sign in the denominator: -2/3 becomes 3/-2, which normalise()
    // turns into -3/2.
    return x * Rational(y.den_, y.num_);
  }
  Rational& operator+=(Rational y) { return *this = *this + y; }
  friend bool operator==(Rational x, Rational y) { return x.num_ == y.num_ && x.den_ == y.den_; }
  friend std::ostream& operator<<(std::ostream& out, Rational x) {
    return out << x.num_ << "/" << x.den_;
  }

 private:
  static std::int64_t mul(std::int64_t x, std::int64_t y) {
    std::int64_t r;
    if (__builtin_mul_overflow(x, y, &r)) throw std::overflow_error("rational overflow");
    return r;
  }
  static std::int64_t add(std::int64_t x, std::int64_t y) {
    std::int64_t r;
    if (__builtin_add_overflow(x, y, &r)) throw std::overflow_error("rational overflow");
    return r;
  }
  constexpr void normalise() {
    if (den_ < 0) {
      num_ = -num_;
      den_ = -den_;
    }
    // gcd(0, den_) is den_, so zero is stored as 0/1 whatever its denominator was.
    const std::int64_t g = std::gcd(num_, den_);
    if (g > 1) {
      num_ /= g;
      den_ /= g;
    }
  }

  std::int64_t num_;
  std::int64_t den_;
};

}  // namespace zelquin::testing
