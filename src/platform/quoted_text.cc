// Quoting a user's text in a message: short, one line, and every byte visible.
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void appendVisible(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  switch (c) {
    case '\0':
      out += "\\0";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    return;
  }
  out += c;
}

}  // namespace

std::string quote(std::string_view text) {
  std::size_t shown = text.size();
  if (shown > kQuotedLength) {
    shown = kQuotedLength;
    // Back off to the start of a character, unless the bytes are no UTF-8 at all.
    std::size_t start = shown;
    while (start > 0 && shown - start < 3 && isUtf8Continuation(text[start])) --start;
    if (!isUtf8Continuation(text[start])) shown = start;
  }
  std::string out = "\"";
  for (std::size_t k = 0; k < shown; ++k) appendVisible(out, text[k]);
  out += '"';
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace zelquin
