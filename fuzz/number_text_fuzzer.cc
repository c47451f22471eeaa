// The text-to-number conversion (str2double), the "%f" scanner and the result files' "%f"
// writer, against the C library as an independent peer:
// - the input as text: where it is made only of digits, signs, points, exponent letters
//   and white space, str2double gives what strtod gives for the whole text (NaN when strtod
//   leaves anything but white space unread); scans of it stay inside the text;
// - the first 8 bytes as a double v: writeFixed writes what printf("%f") writes, str2double
//   reads that text as strtod does, and the "%.17g" text of v reads back as v exactly.
#include <cerrno>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "output/number_format.h"
#include "platform/number_text.h"

namespace zelquin::fuzz {
namespace {

bool onlyDecimalCharacters(std::string_view text) {
  return text.find_first_not_of("0123456789+-.eE \t\r\n\v\f") == std::string_view::npos;
}

// strtod over the whole of `text`: its number, or NaN when it reads none or leaves
// anything but white space.
double strtodWhole(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (end == begin) return std::nan("");
  while (*end != '\0' && isTextSpace(*end)) ++end;
  return *end == '\0' ? value : std::nan("");
}

void checkText(std::string_view text) {
  const double value = str2double(text);
  if (onlyDecimalCharacters(text)) {
    check(sameNumber(value, strtodWhole(std::string(text))), "str2double differs from strtod");
  }
  for (std::size_t from = 0; from <= text.size(); from += 1 + text.size() / 8) {
    const NumberScan scan = scanNumber(text, from);
    check(from <= scan.begin && scan.begin <= scan.end && scan.end <= text.size(),
          "a scan left the text");
    check(scan.matched == (scan.end > scan.begin), "a scan matched nothing or took nothing");
  }
}

void checkValue(double v) {
  char fixed[kMaxFixedLength + 1];
  const std::string ours(fixed, writeFixed(fixed, v));
  if (std::isfinite(v)) {
    char theirs[kMaxFixedLength + 1];
    const int length = std::snprintf(theirs, sizeof theirs, "%f", v);
    check(ours == std::string(theirs, static_cast<std::size_t>(length)),
          "writeFixed differs from printf(\"%f\")");
    check(sameNumber(str2double(ours), strtodWhole(ours)), "the %f text reads back differently");
  } else {
    check(ours == (std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf"), "a non-finite %f text");
    check(sameNumber(str2double(ours), v), "a non-finite %f text does not read back");
  }
  check(sameNumber(str2double(exactText(v)), v), "the %.17g text does not read back exactly");
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelquin::fuzz::checkText(zelquin::fuzz::asText(data, size));
  if (size >= sizeof(double)) {
    double v = 0;
    std::memcpy(&v, data, sizeof v);
    zelquin::fuzz::checkValue(v);
  }
  return 0;
}
