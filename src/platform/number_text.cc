// The decimal number grammar, checked by hand and converted with std::from_chars, which is
// exact (correctly rounded) and ignores the locale.
#include "platform/number_text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace zelquin {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` continues at `at` with `word` (lower case), compared case-insensitively.
bool hasWordAt(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(text[at + k]) != word[k]) return false;
  }
  return true;
}

std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

// The decimal order of a digit string "ddd.ddd" followed by an exponent: how far the first
// non-zero digit lies left (positive) or right of the units place, plus the exponent. Only
// its sign matters: it tells an overflow from an underflow. The exponent saturates, so any
// count of digits is safe.
long decimalOrder(std::string_view mantissa, std::string_view exponent) {
  constexpr long kSaturated = 1'000'000;
  long order = 0;
  std::size_t at = 0;
  while (at < mantissa.size() && mantissa[at] == '0') ++at;
  if (at < mantissa.size() && isDigit(mantissa[at])) {
    while (at < mantissa.size() && isDigit(mantissa[at]) && order < kSaturated) {
      ++order;
      ++at;
    }
  } else if (at < mantissa.size()) {  // at the point: count the zeros behind it
    ++at;
    while (at < mantissa.size() && mantissa[at] == '0' && order > -kSaturated) {
      --order;
      ++at;
    }
  }
  long power = 0;
  bool negative = false;
  std::size_t e = 0;
  if (e < exponent.size() && (exponent[e] == '+' || exponent[e] == '-')) {
    negative = exponent[e] == '-';
    ++e;
  }
  for (; e < exponent.size() && power < kSaturated; ++e) power = power * 10 + (exponent[e] - '0');
  return order + (negative ? -power : power);
}

}  // namespace

bool isTextSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

NumberScan scanNumber(std::string_view text, std::size_t from) {
  NumberScan scan;
  std::size_t at = from;
  while (at < text.size() && isTextSpace(text[at])) ++at;
  scan.begin = at;
  scan.end = at;

  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t unsignedBegin = at;

  // The words: "Infinity" before "Inf", so that the longer one is taken whole.
  if (hasWordAt(text, at, "inf")) {
    scan.end = at + (hasWordAt(text, at, "infinity") ? 8 : 3);
    scan.matched = true;
    scan.value = negative ? -std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::infinity();
    return scan;
  }
  if (hasWordAt(text, at, "nan")) {
    scan.end = at + 3;
    scan.matched = true;
    scan.value = std::numeric_limits<double>::quiet_NaN();
    return scan;
  }

  const std::size_t integerEnd = skipDigits(text, at);
  std::size_t mantissaEnd = integerEnd;
  bool anyDigit = integerEnd > at;
  if (mantissaEnd < text.size() && text[mantissaEnd] == '.') {
    const std::size_t fractionEnd = skipDigits(text, mantissaEnd + 1);
    anyDigit = anyDigit || fractionEnd > mantissaEnd + 1;
    mantissaEnd = fractionEnd;
  }
  if (!anyDigit) return scan;  // a sign or a point alone is no number

  std::size_t numberEnd = mantissaEnd;
  if (numberEnd < text.size() && (text[numberEnd] == 'e' || text[numberEnd] == 'E')) {
    std::size_t digitsBegin = numberEnd + 1;
    if (digitsBegin < text.size() && (text[digitsBegin] == '+' || text[digitsBegin] == '-')) {
      ++digitsBegin;
    }
    const std::size_t digitsEnd = skipDigits(text, digitsBegin);
    if (digitsEnd > digitsBegin) numberEnd = digitsEnd;  // else the "e" is not part of it
  }

  scan.matched = true;
  scan.end = numberEnd;
  scan.whole = integerEnd == numberEnd;

  // from_chars takes a leading '-' but no '+': hand it the unsigned part and apply the sign.
  const char* first = text.data() + unsignedBegin;
  const char* last = text.data() + numberEnd;
  double value = 0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view mantissa = text.substr(unsignedBegin, mantissaEnd - unsignedBegin);
    const std::string_view exponent =
        numberEnd > mantissaEnd ? text.substr(mantissaEnd + 1, numberEnd - mantissaEnd - 1)
                                : std::string_view();
    value = decimalOrder(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  scan.value = negative ? -value : value;
  return scan;
}

double str2double(std::string_view text) {
  const NumberScan scan = scanNumber(text, 0);
  if (!scan.matched) return std::numeric_limits<double>::quiet_NaN();
  std::size_t at = scan.end;
  while (at < text.size() && isTextSpace(text[at])) ++at;
  return at == text.size() ? scan.value : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace zelquin
