// The "%f" number form: the exact binary value rounded to six decimals, half to even, as
// printf rounds it, with no locale and no allocation. Values below 2^43 (every value a run
// produces) take an exact integer path; larger ones go through std::to_chars.
#include "output/number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zelquin {
namespace {

constexpr int kDigitsAfterPoint = 6;

char* copyText(char* first, std::string_view text) {
  for (const char c : text) *first++ = c;
  return first;
}

// GCC and Clang's 128-bit integer; __extension__ marks the one non-standard type we use.
__extension__ typedef unsigned __int128 UInt128;

constexpr std::uint64_t kMicro = 1'000'000;
constexpr int kFastExponentLimit = 43;  // |v| < 2^43, so |v| * 10^6 fits in 64 bits

// |v| * 10^6 rounded to the nearest whole number, ties to even, exactly: v is m * 2^e with a
// 53-bit m and e < 0, so |v| * 10^6 = (m * 10^6) / 2^-e, a 73-bit numerator divided by a
// power of two.
std::uint64_t microUnits(std::uint64_t mantissa, int shift) {
  const UInt128 numerator = static_cast<UInt128>(mantissa) * kMicro;
  if (shift >= 74) return 0;  // below half a micro-unit, never a tie
  const UInt128 one = 1;
  std::uint64_t q = static_cast<std::uint64_t>(numerator >> shift);
  const UInt128 rest = numerator - (static_cast<UInt128>(q) << shift);
  const UInt128 half = one << (shift - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return q;
}

// "00" to "99": two digits per lookup instead of one per division.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

char* writePair(char* first, std::uint64_t pair) {
  std::memcpy(first, kDigitPairs.data() + 2 * pair, 2);
  return first + 2;
}

// Writes the value of `q` micro-units, with six digits after the point.
char* writeMicroUnits(char* first, std::uint64_t q) {
  const std::uint64_t whole = q / kMicro;
  if (whole < 10) {  // the common case: most values are levels below ten
    *first++ = static_cast<char>('0' + whole);
  } else if (whole < 100) {
    first = writePair(first, whole);
  } else {
    first = std::to_chars(first, first + 20, whole).ptr;
  }
  *first++ = '.';
  const std::uint64_t fraction = q % kMicro;
  first = writePair(first, fraction / 10'000);
  first = writePair(first, fraction / 100 % 100);
  return writePair(first, fraction % 100);
}

}  // namespace

char* writeFixed(char* first, double v) {
  if (std::isnan(v)) return copyText(first, "NaN");
  if (std::isinf(v)) return copyText(first, v > 0 ? "Inf" : "-Inf");
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const int exponentField = static_cast<int>((bits >> 52) & 0x7ff);
  if (exponentField - 1023 < kFastExponentLimit) {
    if ((bits >> 63) != 0) *first++ = '-';  // also -0.0 and tiny negatives, as printf does
    if (exponentField == 0) return writeMicroUnits(first, 0);  // zero and subnormals
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    return writeMicroUnits(first, microUnits(mantissa, 1075 - exponentField));
  }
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
