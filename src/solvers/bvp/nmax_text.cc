// Reading NMax.
#include "solvers/bvp/nmax_text.h"

#include <cmath>
#include <cstdlib>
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
  // Digits, a sign, a point and an exponent only: strtod alone would also take hexadecimal
  // numbers, "inf" and "nan".
  bool plain = !number.empty();
  for (const char c : number) {
    plain = plain &&
            ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E');
  }
  char* stop = nullptr;
  const double value = plain ? std::strtod(number.c_str(), &stop) : 0;
  // A text beyond the range of a double ("1e400") reads as an infinity, which is no count.
  if (!plain || stop != number.c_str() + number.size() || !(value >= 1) || !std::isfinite(value) ||
      value != std::floor(value)) {
    throw Failure(messages::invalidNMax(text));
  }
  return value >= kLargest ? std::size_t(kLargest) : std::size_t(value);
}

}  // namespace zelquin::bvp
