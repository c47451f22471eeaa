// std::pow without the C library's errno wrapper, where the program can reach its kernel.
//
// glibc's pow is a wrapper that calls the kernel __ieee754_pow (chosen for the processor
// at start-up) and then only looks at the result to set errno on overflow, underflow and
// domain errors; it returns the kernel's result as it is. Nothing here reads errno. A
// statically linked program holds the kernel from the static libm and calls it directly, a
// call and some twenty instructions less per power; any other build (a dynamic libm
// exports no such symbol, nor do other C libraries) finds the weak reference unset and
// calls std::pow. Both give the same bits.
#pragma once

#include <cmath>

extern "C" double __ieee754_pow(double, double)  // NOLINT(bugprone-reserved-identifier)
    __attribute__((weak));

namespace zelquin {

inline double libmPow(double base, double exponent) {
  if (__ieee754_pow != nullptr) return __ieee754_pow(base, exponent);
  return std::pow(base, exponent);
}

}  // namespace zelquin
