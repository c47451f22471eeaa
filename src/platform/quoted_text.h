// Texts from the user's files and command line as the messages quote them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelquin {

// The most characters of a user's text that a message quotes.
inline constexpr std::size_t kQuotedLength = 100;

// `text` in double quotes, as every message that quotes input shows it: control bytes are
// written visibly ("\0", "\t", "\n", "\r", "\x1b"), and a text longer than kQuotedLength
// bytes is cut there (never inside a UTF-8 character) and marked with its length, as in
// "xxxx"... (1048576 bytes). Everything else is kept byte for byte, "%" and "\" too.
std::string quote(std::string_view text);

}  // namespace zelquin
