// How messages quote a user's text: every byte visible, at most a hundred of them.
#include "platform/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zelquin {
namespace {

TEST(QuotedTest, ShowsControlBytesAndCutsLongTexts) {
  using namespace std::string_literals;
  const std::string hundred(100, 'x');
  std::string hundredNuls;
  for (int k = 0; k < 100; ++k) hundredNuls += "\\0";
  // "é" is two bytes: cut after 99 ASCII bytes it would be split, so it is left out whole.
  const std::string splitCharacter = std::string(99, 'x') + "\xC3\xA9" + "yyy";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "\"\""},
      {"relt 1e-6", "\"relt 1e-6\""},
      {"5%d%s\\n\\", "\"5%d%s\\n\\\""},  // kept as written
      {"\0abc"s, "\"\\0abc\""},
      {"a\tb\r\nc\x1b\x7f", "\"a\\tb\\r\\nc\\x1b\\x7f\""},
      {"caf\xC3\xA9 \xE2\x88\x9E", "\"caf\xC3\xA9 \xE2\x88\x9E\""},
      {hundred, "\"" + hundred + "\""},
      {hundred + "y", "\"" + hundred + "\"... (101 bytes)"},
      {std::string(1 << 20, '\0'), "\"" + hundredNuls + "\"... (1048576 bytes)"},
      {splitCharacter, "\"" + std::string(99, 'x') + "\"... (104 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.expected);
}

}  // namespace
}  // namespace zelquin
