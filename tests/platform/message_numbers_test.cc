// Numbers in messages: the shortest text reads back as the same double, the significant
// digits are those of printf's "%.*g", and the values that are not numbers have words.
#include "platform/message_numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "platform/memory_budget.h"
#include "platform/number_text.h"
#include "support/german_locale.h"

namespace zelquin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MessageNumbersTest, TheShortestTextReadsBackAsTheSameDouble) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{40, "40"},    {2.5, "2.5"},    {1e-07, "1e-07"},
                        {0.1, "0.1"},  {-0.0, "-0"},    {kNaN, "NaN"},
                        {kInf, "Inf"}, {-kInf, "-Inf"}, {DBL_MAX, "1.7976931348623157e+308"}};
  for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text);
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> exponent(-300, 300);
  for (int k = 0; k < 1000; ++k) {
    const double value = std::pow(10.0, exponent(random)) * (k % 2 == 0 ? 1 : -1);
    const std::string text = numberText(value);
    EXPECT_EQ(str2double(text), value) << text;
    // With one significant digit fewer no text reads back as the value: it is the shortest.
    // (A whole number written out in full, "210383095900197093376", is shorter so than in
    // scientific form; its last digits are those of the double's exact value.)
    if (text.find_first_of(".e") == std::string::npos) continue;
    std::string digits;
    for (const char c : text.substr(0, text.find('e'))) {
      if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    if (digits.size() > 1) {
      char shorter[40];
      std::snprintf(shorter, sizeof shorter, "%.*e", int(digits.size()) - 2, value);
      EXPECT_NE(str2double(shorter), value) << text << " and " << shorter;
    }
  }
}

TEST(MessageNumbersTest, SignificantDigitsAreThoseOfPrintfAndNonNumbersHaveWords) {
  EXPECT_EQ(significantText(0.001, 6), "0.001");
  EXPECT_EQ(significantText(1.5e6, 6), "1.5e+06");
  EXPECT_EQ(significantText(1.0 / 3, 15), "0.333333333333333");
  EXPECT_EQ(significantText(12.999999999999998, 15), "13");
  EXPECT_EQ(significantText(kNaN, 6), "NaN");
  EXPECT_EQ(significantText(kInf, 3), "Inf");
  EXPECT_EQ(significantText(-kInf, 15), "-Inf");
}

// A host that runs jobs in process may have set a locale for the whole process, one with a
// decimal comma: the numbers of the messages stay as the "C" locale writes them.
TEST(MessageNumbersTest, NumbersInMessagesAreThoseOfTheCLocaleWhateverLocaleIsSet) {
  const testing::GermanLocaleOnThisThread german;
  if (!german.ok()) GTEST_SKIP() << "localedef cannot make de_DE here (Debian's locales)";
  ASSERT_EQ(german.printfOfTwoAndAHalf(), "2,5");
  EXPECT_EQ(significantText(12.4783, 6), "12.4783");
  EXPECT_EQ(significantText(0.088, 2), "0.088");
  EXPECT_EQ(significantText(1.5e-6, 3), "1.5e-06");
  EXPECT_EQ(numberText(2.5), "2.5");
  EXPECT_EQ(megabytesText(MemoryBudget::kMegabyte / 2 * 91), "45.5 MB");
  EXPECT_EQ(limitText(MemoryLimit{0, MemoryLimit::Origin::kSetting, 0.5}), "0.5 MB");
}

TEST(MessageNumbersTest, CountsNameTheirNounInTheSingularOnlyForOne) {
  EXPECT_EQ(countText(0, "value"), "0 values");
  EXPECT_EQ(countText(1, "state"), "1 state");
  EXPECT_EQ(countText(34, "parameter"), "34 parameters");
}

}  // namespace
}  // namespace zelquin
