// The formatted text reader on its own. The input's first line picks the format: "1" to
// "4" the formats the readers use (settings, ".ops", ".pmpt", ".stpt"), anything else is
// itself the format; the rest of the input is the text read.
//
// Checked: one column per conversion that is not suppressed, all of the same length (the
// k-th entry of each belongs to record k), columns of the kind of their conversion, and
// fields that hold no character their conversion stops at.
#include <array>
#include <string>

#include "fuzz_support.h"
#include "platform/failure.h"
#include "platform/text_reader.h"

namespace zelquin::fuzz {
namespace {

struct KnownFormat {
  std::string_view format;
  std::string_view kinds;  // per output: n(umber), c(har), t(ext)
};

constexpr std::array<KnownFormat, 4> kFormats{{
    {"%[^=]%*c%[^\n]", "tt"},
    {"%d", "n"},
    {"%d %f %f %f %c", "nnnnc"},
    {"%d %f %f %c", "nnnc"},
}};

TextColumn::Kind kindOf(char letter) {
  return letter == 'c'   ? TextColumn::Kind::kChar
         : letter == 't' ? TextColumn::Kind::kText
                         : TextColumn::Kind::kNumber;
}

void checkColumns(const std::vector<TextColumn>& columns, const KnownFormat* known) {
  for (const TextColumn& column : columns) {
    check(column.size() == columns.front().size(), "columns of different lengths");
    const std::size_t filled = column.numbers.size() + column.chars.size() + column.texts.size();
    check(filled == column.size(), "a column holds entries of another kind");
    for (const char c : column.chars) check(c != '\n', "a character conversion took a line end");
    for (const std::string& text : column.texts) {
      check(text.find('\n') == std::string::npos, "a text field holds a line end");
    }
  }
  if (known == nullptr) return;
  check(columns.size() == known->kinds.size(), "not one column per conversion");
  for (std::size_t k = 0; k < columns.size(); ++k) {
    check(columns[k].kind == kindOf(known->kinds[k]), "a column of the wrong kind");
  }
  if (known == &kFormats[0]) {
    for (const std::string& key : columns[0].texts) {
      check(key.find('=') == std::string::npos, "a key holds \"=\"");
    }
  }
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelquin;
  const std::string_view input = fuzz::asText(data, size);
  const std::size_t lineEnd = std::min(input.find('\n'), input.size());
  const std::string_view first = input.substr(0, lineEnd);
  const std::string_view text = input.substr(std::min(lineEnd + 1, input.size()));

  const fuzz::KnownFormat* known = nullptr;
  if (first.size() == 1 && first[0] >= '1' && first[0] <= '4') {
    known = &fuzz::kFormats[static_cast<std::size_t>(first[0] - '1')];
  }
  const std::string_view format = known ? known->format : first;
  try {
    fuzz::checkColumns(textread(text, format, "fuzz.txt"), known);
  } catch (const Failure& failure) {
    fuzz::checkMessage(failure.message());
  }
  return 0;
}
