// The decimal number grammar: whole-text conversion and the "%f" scanner. Expected values
// are written as C++ literals, so the compiler's own correctly rounded parsing is the truth.
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace zelquin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  std::string text;
  double value;
};

// Texts that read as numbers, and what they read as (signs of zeros included).
const NumberCase kNumbers[] = {
    {"240", 240},
    {"2.4e2", 240},
    {" \t\r\n\v\f-1.5e-3 \t\r\n\v\f", -1.5e-3},
    {"5.", 5},
    {".5", 0.5},
    {"+7", 7},
    {"-0", -0.0},
    {"1E3", 1000},
    {"1e+3", 1000},
    {"007.250", 7.25},
    {"0.1", 0.1},
    {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: a tie, rounds to even
    {"Inf", kInf},
    {"-inf", -kInf},
    {"+Infinity", kInf},
    {"INFINITY", kInf},
    // Beyond the range of a double: the nearest double, found without from_chars' help.
    {"1.7976931348623157e308", DBL_MAX},
    {"1.7976931348623159e308", kInf},  // past DBL_MAX by more than half an ulp
    {"-1e400", -kInf},
    {"1" + std::string(400, '0'), kInf},
    {"0.00000000000000000001e330", kInf},  // 1e310, leading zeros before the digits
    {"1e99999999999999999999", kInf},
    {"4.9406564584124654e-324", 4.9406564584124654e-324},  // the smallest subnormal
    {"2e-324", 0.0},                                       // under half of it
    {"-1e-400", -0.0},
    {"1e-99999999999999999999", 0.0},
    // The exponent's sign alone does not tell overflow from underflow.
    {"1" + std::string(400, '0') + "e-50", kInf},  // 1e350
    {"0." + std::string(400, '0') + "1e50", 0.0},  // 1e-351
};

// Texts that do not read as numbers.
const char* const kNotNumbers[] = {
    "",    " ",   "abc", "fast", "1,000",   "0x10",   "1e",  "1e+",   ".",   "-",
    "+-1", "1 2", "5..", "Infx", "infinit", "1.5abc", ".e5", "1_000", "--1", "e5",
};

TEST(Str2DoubleTest, ReadsDecimalNumbers) {
  for (const NumberCase& c : kNumbers) {
    const double value = str2double(c.text);
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << '"' << c.text << '"';
  }
}

TEST(Str2DoubleTest, GivesNanForEverythingElse) {
  for (const char* text : kNotNumbers) EXPECT_TRUE(std::isnan(str2double(text))) << text;
  for (const char* text : {"NaN", "nan", " -NAN "}) {
    EXPECT_TRUE(std::isnan(str2double(text))) << text;
  }
}

struct ScanCase {
  std::string text;
  std::size_t from;
  bool matched;
  double value;
  std::size_t begin;
  std::size_t end;
  bool whole;
};

TEST(ScanNumberTest, TakesTheLongestNumberPrefix) {
  const ScanCase cases[] = {
      {"  12 x", 0, true, 12, 2, 4, true},
      {"a -3\n", 1, true, -3, 2, 4, true},
      {"1e", 0, true, 1, 0, 1, true},
      {"1e+x", 0, true, 1, 0, 1, true},
      {"1.5e3x", 0, true, 1500, 0, 5, false},
      {"5..", 0, true, 5, 0, 2, false},
      {"+.5.", 0, true, 0.5, 0, 3, false},
      {"Infinite", 0, true, kInf, 0, 3, false},
      {"-Infinity1", 0, true, -kInf, 0, 9, false},
      {"\n\n x", 0, false, 0, 3, 3, false},
      {"-", 0, false, 0, 0, 0, false},
      {"", 0, false, 0, 0, 0, false},
      {"12", 2, false, 0, 2, 2, false},
  };
  for (const ScanCase& c : cases) {
    const NumberScan scan = scanNumber(c.text, c.from);
    SCOPED_TRACE('"' + c.text + "\" from " + std::to_string(c.from));
    EXPECT_EQ(scan.matched, c.matched);
    EXPECT_EQ(scan.begin, c.begin);
    EXPECT_EQ(scan.end, c.end);
    if (c.matched) {
      EXPECT_EQ(scan.value, c.value);
      EXPECT_EQ(scan.whole, c.whole);
    }
  }
}

}  // namespace
}  // namespace zelquin
