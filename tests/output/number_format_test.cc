// The "%f" form of result numbers, checked against the C library's printf.
#include "output/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace zelquin {
namespace {

// The C library's answer; the test process never changes its locale, so this is the "C"
// locale's "%f".
std::string printfFixed(double v) {
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%f", v);
  return std::string(text, static_cast<std::size_t>(n));
}

std::string fixed(double v) {
  std::string out;
  appendFixed(out, v);
  return out;
}

// Values where a faulty conversion shows: signs of zero and of values that round to zero,
// exact ties at the seventh decimal (k/128 is exact in binary, so printf rounds half to
// even), values just off a tie, the ends of the double range and integers beyond 2^53.
constexpr double kPrintfCases[] = {
    0.0,
    -0.0,
    0.0000001,
    -0.0000001,
    0.0000005,
    -0.0000005,
    0.0000015,
    0.0078125,  // 1/128: tie, rounds down to ...812
    0.0234375,  // 3/128: tie, rounds up to ...438
    -0.0078125,
    1.0078125,
    1e6 + 0.0078125,
    0.9999995,
    0.99999949999999,
    9.9999995,
    0.48,
    0.96,
    12.5,
    -0.25,
    123.25,
    1.0 / 3.0,
    -2.0 / 3.0,
    9007199254740993.0,  // 2^53 + 1 rounds to 2^53
    1e15 + 0.3,
    1e22,
    1e300,
    -1e300,
    DBL_MAX,
    -DBL_MAX,
    DBL_MIN,
    DBL_TRUE_MIN,
    -DBL_TRUE_MIN,
};

TEST(NumberFormatTest, MatchesPrintfOnHardCases) {
  for (const double v : kPrintfCases) EXPECT_EQ(fixed(v), printfFixed(v)) << v;
}

TEST(NumberFormatTest, DocumentedExamples) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.000000"},       {12.5, "12.500000"},     {-0.25, "-0.250000"},
      {1e-7, "0.000000"},      {123.25, "123.250000"},  {7.0, "7.000000"},
      {-0.0, "-0.000000"},     {-1e-7, "-0.000000"},    {0.0234375, "0.023438"},
      {0.0078125, "0.007812"}, {1e6, "1000000.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value), c.text) << c.value;
}

TEST(NumberFormatTest, NonFiniteValuesHaveOurOwnNames) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double quietNaN = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fixed(quietNaN), "NaN");
  EXPECT_EQ(fixed(-quietNaN), "NaN");  // a negative NaN too: never "-nan"
  EXPECT_EQ(fixed(std::numeric_limits<double>::signaling_NaN()), "NaN");
  EXPECT_EQ(fixed(kInf), "Inf");
  EXPECT_EQ(fixed(-kInf), "-Inf");
}

TEST(NumberFormatTest, AppendsAndFitsTheLongestValue) {
  std::string out = "x\t";
  appendFixed(out, -DBL_MAX);
  EXPECT_EQ(out, "x\t" + printfFixed(-DBL_MAX));
  EXPECT_EQ(out.size() - 2, kMaxFixedLength);
}

// Exact ties over a range of integer parts: i + j/128 with j odd has seven decimals ending
// in 5, so each one tests the tie rule, and the integer part moves the parity digit around.
TEST(NumberFormatTest, MatchesPrintfOnEveryExactTie) {
  for (int i = -300; i <= 300; ++i) {
    for (int j = 1; j < 128; j += 2) {
      const double v = i + j / 128.0;
      ASSERT_EQ(fixed(v), printfFixed(v)) << i << " + " << j << "/128";
    }
  }
}

// Random doubles of every magnitude (random bit patterns) and of the magnitudes results
// have (random mantissa and a decimal exponent from -9 to 9, where the sixth decimal is
// the last digit and rounding is decided).
TEST(NumberFormatTest, MatchesPrintfOnRandomValues) {
  std::mt19937_64 random(20240611);
  for (int k = 0; k < 50000; ++k) {
    const double v = std::bit_cast<double>(random());
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(fixed(v), printfFixed(v)) << std::bit_cast<std::uint64_t>(v);
  }
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-9, 9);
  for (int k = 0; k < 100000; ++k) {
    const double v = mantissa(random) * std::pow(10.0, exponent(random));
    ASSERT_EQ(fixed(v), printfFixed(v)) << std::bit_cast<std::uint64_t>(v);
  }
}

// The exact integer path ends at 2^43 and the smallest values leave it through a shift of
// 74 or more; both edges and the values next to them agree with printf.
TEST(NumberFormatTest, MatchesPrintfAtTheEdgesOfTheExactPath) {
  for (const double edge : {std::ldexp(1.0, 43), std::ldexp(1.0, -21), std::ldexp(1.0, -22), 5e-7,
                            1.5e-6, 2.5e-6, 0.5, 1.0}) {
    double v = edge;
    for (int k = 0; k < 40; ++k) v = std::nextafter(v, 0.0);
    for (int k = 0; k < 80; ++k, v = std::nextafter(v, 1e300)) {
      ASSERT_EQ(fixed(v), printfFixed(v)) << std::bit_cast<std::uint64_t>(v);
      ASSERT_EQ(fixed(-v), printfFixed(-v)) << std::bit_cast<std::uint64_t>(v);
    }
  }
}

}  // namespace
}  // namespace zelquin
