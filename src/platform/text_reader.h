// The formatted text reader: applies a record format again and again over a whole text file
// and returns one column per conversion that is not suppressed.
//
// Conversions: "%d" (a whole number: optional sign and digits), "%f" (a decimal number, see
// number_text.h), "%c" (one character), "%[^xyz]" (the longest run of characters other than
// x, y, z, possibly empty), each suppressed by "%*". A blank (or tab, or line end) in the
// format matches any run of white space, line ends included, or none. Numeric conversions
// skip leading white space, line ends included; "%c" and "%[^...]" do not.
//
// Records and lines:
// - A record begins after the line end of the previous record: lines that hold only white
//   space before the next record are skipped, and the reading ends when only white space is
//   left. A file with no record yields empty columns.
// - "%c" and "%[^...]" never take or cross a line end: a character set stops there, and a
//   character conversion that meets one is an error.
// Malformed content ends the reading with a Failure naming the file and the line:
// - a record cut short by the end of the file (or, for a character, of the line);
// - a "%d" field that is not a whole number ("1.5", "1e3", "abc") or a "%f" field that is
//   not a number;
// - a record that matches nothing at all, so that reading could not advance.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace zelquin {

// One output of the reader; only the vector of its kind is filled, one entry per record.
struct TextColumn {
  enum class Kind { kNumber, kChar, kText };
  Kind kind = Kind::kNumber;
  std::vector<double> numbers;     // "%d", "%f"
  std::vector<char> chars;         // "%c"
  std::vector<std::string> texts;  // "%[^...]"
  std::size_t size() const;
};

// Reads `contents` (the text of the file `fileName`, named in messages) with `format`.
// A format outside the supported set throws a Failure saying so.
std::vector<TextColumn> textread(std::string_view contents, std::string_view format,
                                 const std::string& fileName);

// Reads the file `name` of the working directory. There is no search path: a missing name
// fails with "File not found.", one that is not a regular file with a message naming it.
std::vector<TextColumn> textread(FileSystem& files, const std::string& name,
                                 std::string_view format);

// Fails as the text reader does when `name` is missing or not a regular file.
void requireRegularFile(FileSystem& files, const std::string& name);

// The text of the regular file `name`, with the text reader's failures for a missing name
// and for one that is not a regular file.
std::string readTextFile(FileSystem& files, const std::string& name);

// The text of `name` when it exists, nothing when it is missing; a name that is not a
// regular file fails with a message naming it. For the input files that may be absent.
std::optional<std::string> readOptionalTextFile(FileSystem& files, const std::string& name);

// The failure text for a name that exists but is not a regular file.
std::string notRegularFileMessage(const std::string& name);

}  // namespace zelquin
