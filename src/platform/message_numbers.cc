// Numbers in messages.
#include "platform/message_numbers.h"

#include <charconv>
#include <cmath>

namespace zelquin {

namespace {

// The words of the values that are not finite numbers; empty for the others.
std::string_view nonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  return {};
}

}  // namespace

std::string numberText(double value) {
  if (const std::string_view word = nonFiniteText(value); !word.empty()) return std::string(word);
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string significantText(double value, int digits) {
  if (const std::string_view word = nonFiniteText(value); !word.empty()) return std::string(word);
  // As "%.*g" writes it in the "C" locale, whatever locale the process has set: a host that
  // runs jobs in process may have one with a decimal comma.
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  return std::string(text, written.ptr);
}

std::string countText(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace zelquin
