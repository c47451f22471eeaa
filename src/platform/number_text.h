// Decimal numbers in text: the whole-text conversion (str2double) and the "%f" scanner that
// the text reader and the input readers share.
//
// The grammar, locale-free and the same for both: an optional sign, then either digits with
// an optional fraction ("5", "5.", ".5", "5.25") and an optional exponent (e or E, an optional
// sign, digits), or one of the words "Inf", "Infinity" and "NaN" in any case. No hex, no
// thousands separators. White space is blank, tab, CR, LF, VT and FF.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelquin {

// The white space of numbers and of the text reader's blank.
bool isTextSpace(char c);

// The number that the whole of `text` (white space around it allowed) reads as, or NaN when
// it does not read as one. Never fails. Values beyond the range of a double round to an
// infinity or to zero, as the nearest double does.
double str2double(std::string_view text);

// Where one "%f" scan ended.
struct NumberScan {
  bool matched = false;  // a number was read
  double value = 0;      // the number (0 when none was read)
  // Where the scan stopped: just past the number, or at the first character after the
  // skipped white space that does not begin a number (text.size() at the end).
  std::size_t end = 0;
  // Where the number, or the text that is not one, begins (after the white space).
  std::size_t begin = 0;
  // Whether the number is written as an optional sign and digits only.
  bool whole = false;
};

// A "%f" scan of `text` from `from`, like fscanf: skips white space (line ends included),
// then takes the longest prefix that reads as a number in the grammar above. "1e" reads as
// 1 and stops at "e"; "Infinite" reads as Inf and stops at "inite".
NumberScan scanNumber(std::string_view text, std::size_t from);

}  // namespace zelquin
