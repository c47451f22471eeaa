// The formatted text reader: a format compiled into a list of directives, applied record by
// record over the buffer. Every record either advances through the text or ends the reading,
// so no input can make it spin.
#include "platform/text_reader.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/number_text.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

// One step of a compiled format, applied at the reader's current place in the text. A kSpace step
// is no conversion: it keeps field 0 and stores nothing.
struct Directive {
  enum class Type { kSpace, kWhole, kNumber, kChar, kSet };
  Type type = Type::kSpace;
  bool suppressed = false;
  std::string excluded;   // the characters a set stops at (besides the line end)
  std::string spelling;   // as written in the format, for messages
  std::size_t field = 0;  // 1-based position among the format's conversions, for messages
};

[[noreturn]] void unsupported(std::string_view format) {
  throw Failure("The text reader does not support the format " + quote(format) + ".");
}

// Translates the format in one pass from left to right. Outside white space only '%' conversions
// are accepted, so a literal character, a width ("%5f") or "%%" is refused. For example "%f
// %*c%[^;]" becomes kNumber, kSpace, a suppressed kChar and a kSet that stops at ';', with the
// conversions numbered 1, 2 and 3.
std::vector<Directive> compile(std::string_view format) {
  std::vector<Directive> directives;
  std::size_t fields = 0;
  std::size_t at = 0;
  while (at < format.size()) {
    if (isTextSpace(format[at])) {
      while (at < format.size() && isTextSpace(format[at])) ++at;
      directives.push_back({Directive::Type::kSpace, false, {}, " "});
      continue;
    }
    if (format[at] != '%') unsupported(format);
    const std::size_t begin = at++;
    Directive directive;
    if (at < format.size() && format[at] == '*') {
      directive.suppressed = true;
      ++at;
    }
    if (at >= format.size()) unsupported(format);
    const char letter = format[at++];
    if (letter == 'd') {
      directive.type = Directive::Type::kWhole;
    } else if (letter == 'f') {
      directive.type = Directive::Type::kNumber;
    } else if (letter == 'c') {
      directive.type = Directive::Type::kChar;
    } else if (letter == '[' && at < format.size() && format[at] == '^') {
      directive.type = Directive::Type::kSet;
      ++at;
      // A backslash takes the next character with it: 'n' and 't' stand for line end and tab,
      // others for themselves. It does not escape ']', which closes the set in every case, so a
      // set cannot exclude ']'.
      while (at < format.size() && format[at] != ']') {
        char c = format[at++];
        if (c == '\\' && at < format.size() && format[at] != ']') {
          const char escaped = format[at++];
          c = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        }
        directive.excluded += c;
      }
      // Reached at the closing ']' or at the end of the format; an unclosed set and an empty one
      // are both refused.
      if (at >= format.size() || directive.excluded.empty()) unsupported(format);
      ++at;  // the ']'
    } else {
      unsupported(format);
    }
    directive.spelling = format.substr(begin, at - begin);
    // Suppressed conversions count too, so this is the place in the format and not the column
    // index: in "%*f %d" the "%d" is field 2 but fills column 0.
    directive.field = ++fields;
    directives.push_back(std::move(directive));
  }
  return directives;
}

// Where the next record begins: the start of the first line at or after `at` that holds
// more than white space (`at` itself when the rest of its line does), or npos at the end.
std::size_t nextRecord(std::string_view text, std::size_t at) {
  // Leading blanks of the record's line are kept, because "%c" and "%[^...]" do not skip them: for
  // "  \n  5" from 0 the result is 3, the start of the second line, not 5, the place of the digit.
  std::size_t lineStart = at;
  for (; at < text.size(); ++at) {
    if (text[at] == '\n') {
      lineStart = at + 1;
    } else if (!isTextSpace(text[at])) {
      return lineStart;
    }
  }
  return std::string_view::npos;
}

// Applies the compiled directives to one text. It holds only views of the text and the format and
// a reference to the file name, so all three must outlive it, and readAll() moves the columns out,
// so it serves for one reading.
class RecordReader {
 public:
  RecordReader(std::string_view text, std::string_view format, const std::string& fileName)
      : text_(text), format_(format), fileName_(fileName), directives_(compile(format)) {
    // The columns stand in the order of the unsuppressed conversions, which is the order in which
    // apply() advances its index. They exist before any record is read, so a text without records
    // still yields them, empty.
    for (const Directive& directive : directives_) {
      if (directive.type == Directive::Type::kSpace || directive.suppressed) continue;
      TextColumn column;
      column.kind = directive.type == Directive::Type::kChar  ? TextColumn::Kind::kChar
                    : directive.type == Directive::Type::kSet ? TextColumn::Kind::kText
                                                              : TextColumn::Kind::kNumber;
      columns_.push_back(std::move(column));
    }
  }

  std::vector<TextColumn> readAll() {
    std::size_t at = 0;
    while ((at = nextRecord(text_, at)) != std::string_view::npos) {
      const std::size_t recordBegin = at;
      // Starts again at the first column for each record, so that entry k of every column belongs
      // to record k.
      std::size_t column = 0;
      for (const Directive& directive : directives_) {
        at = apply(directive, at, recordBegin, directive.suppressed ? nullptr : &column);
      }
      // Without this check a record that takes nothing would be found again at the same place
      // forever: "%[^;]" on ";a" matches an empty run and stays at 0.
      if (at == recordBegin) {
        fail(recordBegin, quote(token(recordBegin, '\n')) + " does not match the format " +
                              quote(format_) + ".");
      }
    }
    return std::move(columns_);
  }

 private:
  // Applies one directive at `at`; returns where the text goes on. `column` is the index
  // of the output to fill (advanced here), or null for a suppressed conversion.
  std::size_t apply(const Directive& directive, std::size_t at, std::size_t recordBegin,
                    std::size_t* column) {
    switch (directive.type) {
      case Directive::Type::kSpace:
        while (at < text_.size() && isTextSpace(text_[at])) ++at;
        return at;
      case Directive::Type::kWhole:
      case Directive::Type::kNumber: {
        const NumberScan scan = scanNumber(text_, at);
        // The scan has already skipped white space and line ends, so nothing but these was left.
        // The line reported is the one where the record began.
        if (scan.begin == text_.size()) cutShort(directive, recordBegin, "file");
        const bool whole = directive.type == Directive::Type::kWhole;
        // The whole number is scanned before its form is judged, so "%d" on "1.5" fails quoting
        // "1.5" instead of taking 1 and leaving ".5" to the next directive. Suppressed fields are
        // checked as well.
        if (!scan.matched || (whole && !scan.whole)) {
          const std::string_view offending = scan.matched
                                                 ? text_.substr(scan.begin, scan.end - scan.begin)
                                                 : token(scan.begin, ' ');
          fail(scan.begin,
               quote(offending) + (whole ? " is not a whole number." : " is not a number."));
        }
        if (column) columns_[(*column)++].numbers.push_back(scan.value);
        return scan.end;
      }
      case Directive::Type::kChar:
        if (at == text_.size()) cutShort(directive, recordBegin, "file");
        if (text_[at] == '\n') cutShort(directive, at, "line");
        if (column) columns_[(*column)++].chars.push_back(text_[at]);
        return at + 1;
      case Directive::Type::kSet: {
        const std::size_t begin = at;
        // The stopping character is not consumed; the next directive starts at it, so a separator
        // needs its own conversion, as in "%[^;]%*c". An empty run still adds an empty text, which
        // keeps the columns equally long.
        while (at < text_.size() && text_[at] != '\n' &&
               directive.excluded.find(text_[at]) == std::string::npos) {
          ++at;
        }
        if (column) columns_[(*column)++].texts.emplace_back(text_.substr(begin, at - begin));
        return at;
      }
    }
    return at;
  }

  // The text from `at` up to white space (`until` ' ') or to the line end (`until` '\n').
  std::string_view token(std::size_t at, char until) const {
    std::size_t end = at;
    while (end < text_.size() && text_[end] != '\n' &&
           (until == '\n' || !isTextSpace(text_[end]))) {
      ++end;
    }
    return text_.substr(at, end - at);
  }

  [[noreturn]] void cutShort(const Directive& directive, std::size_t at, const char* what) const {
    fail(at, std::string("the ") + what + " ends before field " + std::to_string(directive.field) +
                 " (" + quote(directive.spelling) + ") of the format " + quote(format_) + ".");
  }

  [[noreturn]] void fail(std::size_t at, const std::string& what) const {
    const std::string_view before = text_.substr(0, at);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    throw Failure(quote(fileName_) + " line " + std::to_string(line) + ": " + what);
  }

  std::string_view text_;
  std::string_view format_;
  const std::string& fileName_;
  std::vector<Directive> directives_;
  std::vector<TextColumn> columns_;
};

}  // namespace

std::size_t TextColumn::size() const {
  switch (kind) {
    case Kind::kNumber:
      return numbers.size();
    case Kind::kChar:
      return chars.size();
    case Kind::kText:
      return texts.size();
  }
  return 0;
}

// The format is compiled in the constructor, so an unsupported one fails even when the text is
// empty. The columns own their data and do not refer to `contents`.
std::vector<TextColumn> textread(std::string_view contents, std::string_view format,
                                 const std::string& fileName) {
  return RecordReader(contents, format, fileName).readAll();
}

std::string notRegularFileMessage(const std::string& name) {
  return "Cannot read " + quote(name) + ": it is not a regular file.";
}

void requireRegularFile(FileSystem& files, const std::string& name) {
  switch (files.kind(name)) {
    case FileKind::kMissing:
      throw Failure(std::string(messages::kFileNotFound));
    case FileKind::kOther:
      throw Failure(notRegularFileMessage(name));
    case FileKind::kRegular:
      break;
  }
}

std::string readTextFile(FileSystem& files, const std::string& name) {
  requireRegularFile(files, name);
  return files.readText(name);
}

// Does not go through requireRegularFile(), for which a missing name is a failure.
std::optional<std::string> readOptionalTextFile(FileSystem& files, const std::string& name) {
  switch (files.kind(name)) {
    case FileKind::kMissing:
      return std::nullopt;
    case FileKind::kOther:
      throw Failure(notRegularFileMessage(name));
    case FileKind::kRegular:
      break;
  }
  return files.readText(name);
}

std::vector<TextColumn> textread(FileSystem& files, const std::string& name,
                                 std::string_view format) {
  // The file's text is a temporary that lives until the whole call is done, as the reader's views
  // need. It is read first, so a missing file is reported before an unsupported format.
  return textread(readTextFile(files, name), format, name);
}

}  // namespace zelquin
