// Reading NMax.
#include "solvers/bvp/nmax_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/failure.h"
#include "platform/number_text.h"
#include "solvers/bvp/bvp_messages.h"

namespace zelquin::bvp {

namespace {

// 2^53: every whole number up to it is exact in a double, and no mesh comes near it.
constexpr double kLargest = 9007199254740992.0;

}  // namespace

std::size_t readNMax(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isTextSpace(text[begin])) ++begin;
  while (end > begin && isTextSpace(text[end - 1])) --end;
  const std::string number(text.substr(begin, end - begin));
  // Digits, a sign, a point and an exponent only: a decimal number as strtod reads it in
  // the "C" locale, whatever locale the process has set, and no hexadecimal number, "inf"
  // or "nan". from_chars reads the same, but for a leading "+".
  bool plain = !number.empty();
  for (const char c : number) {
    plain = plain &&
            ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E');
  }
  const char* first = number.data();
  const char* const last = number.data() + number.size();
  if (first != last && *first == '+') ++first;
  double value = 0;
  const auto [stop, error] = plain ? std::from_chars(first, last, value, std::chars_format::general)
                                   : std::from_chars_result{first, std::errc::invalid_argument};
  // A text beyond the range of a double ("1e400") is no count, nor is one below 1.
  if (!plain || error != std::errc() || stop != last || !(value >= 1) || !std::isfinite(value) ||
      value != std::floor(value)) {
    throw Failure(messages::invalidNMax(text));
  }
  return value >= kLargest ? std::size_t(kLargest) : std::size_t(value);
}

}  // namespace zelquin::bvp
