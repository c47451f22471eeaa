// The "%f" number form through std::to_chars, which rounds the exact binary value as printf
// does, needs no locale and allocates nothing.
#include "output/number_format.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace zelquin {
namespace {

constexpr int kDigitsAfterPoint = 6;

char* copyText(char* first, std::string_view text) {
  for (const char c : text) *first++ = c;
  return first;
}

}  // namespace

char* writeFixed(char* first, double v) {
  if (std::isnan(v)) return copyText(first, "NaN");
  if (std::isinf(v)) return copyText(first, v > 0 ? "Inf" : "-Inf");
  // Room for every finite double, so the conversion cannot run out of space.
  return std::to_chars(first, first + kMaxFixedLength, v, std::chars_format::fixed,
                       kDigitsAfterPoint)
      .ptr;
}

void appendFixed(std::string& out, double v) {
  char text[kMaxFixedLength];
  out.append(text, writeFixed(text, v));
}

}  // namespace zelquin
