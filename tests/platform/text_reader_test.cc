// The formatted text reader: the formats the input files use, the treatment of lines and
// records, the failures for malformed content, and the file-level rules on a real directory.
#include "platform/text_reader.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/messages.h"

namespace zelquin {
namespace {

// The columns as one text per record, fields joined by "|": numbers as %g would print
// them, characters and texts in brackets. Columns of unequal length show as an error.
std::vector<std::string> records(const std::vector<TextColumn>& columns) {
  std::vector<std::string> out;
  const std::size_t count = columns.empty() ? 0 : columns[0].size();
  for (const TextColumn& column : columns) {
    if (column.size() != count) return {"columns of unequal length"};
  }
  for (std::size_t k = 0; k < count; ++k) {
    std::ostringstream record;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) record << '|';
      const TextColumn& column = columns[c];
      switch (column.kind) {
        case TextColumn::Kind::kNumber:
          record << column.numbers[k];
          break;
        case TextColumn::Kind::kChar:
          record << '[' << column.chars[k] << ']';
          break;
        case TextColumn::Kind::kText:
          record << '[' << column.texts[k] << ']';
          break;
      }
    }
    out.push_back(record.str());
  }
  return out;
}

std::string failureOf(std::string_view contents, std::string_view format) {
  try {
    textread(contents, format, "f.txt");
  } catch (const Failure& failure) {
    return failure.message();
  }
  return "(no failure)";
}

constexpr std::string_view kSettingsFormat = "%[^=]%*c%[^\n]";
constexpr std::string_view kParamFormat = "%d %f %f %f %c";

struct ReadCase {
  const char* what;
  std::string contents;
  std::string_view format;
  std::vector<std::string> expected;
};

TEST(TextReadTest, ReadsRecordsOfTheFormatsInUse) {
  const ReadCase cases[] = {
      {"codes in any layout", "3 1\n2\n\n\t 1\n", "%d", {"3", "1", "2", "1"}},
      {"signed and huge codes", "-4 +5 123456789012", "%d", {"-4", "5", "1.23457e+11"}},
      {"no record", "", "%d", {}},
      {"white space only", "  \n\t\n ", kSettingsFormat, {}},
      {"settings lines",
       "a=1\n\nb=x=y\n  \t\nc=\nd = 2 \n=lone\nlast=no line end",
       kSettingsFormat,
       {"[a]|[1]", "[b]|[x=y]", "[c]|[]", "[d ]|[ 2 ]", "[]|[lone]", "[last]|[no line end]"}},
      {"leading blanks stay in the key", "  a=1", kSettingsFormat, {"[  a]|[1]"}},
      {"perturbations",
       "7 0 10 2 a\n3\t1.5  2.5 -1e-1 f  \n\n",
       kParamFormat,
       {"7|0|10|2|[a]", "3|1.5|2.5|-0.1|[f]"}},
      {"a blank matches no white space too", "2a 3 b", "%f %c", {"2|[a]", "3|[b]"}},
      {"a blank matches line ends", "1\n\nx", "%d %c", {"1|[x]"}},
      {"a record over two lines",
       "3 10\n20 0.5 a\n7 0\t10\n\n2 f\n",
       kParamFormat,
       {"3|10|20|0.5|[a]", "7|0|10|2|[f]"}},
      {"a written \\n in a set", "ab c\nd", "%[^\\n]", {"[ab c]", "[d]"}},
      {"suppressed numbers", "1 2 3 4", "%*d %f", {"2", "4"}},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(records(textread(c.contents, c.format, "f.txt")), c.expected) << c.what;
  }
}

struct FailureCase {
  std::string contents;
  std::string_view format;
  std::string message;
};

TEST(TextReadTest, MalformedContentFailsNamingFileAndLine) {
  const FailureCase cases[] = {
      {"1\n1.5\n", "%d", "\"f.txt\" line 2: \"1.5\" is not a whole number."},
      {"1 two", "%d", "\"f.txt\" line 1: \"two\" is not a whole number."},
      {"\n\n1e3", "%d", "\"f.txt\" line 3: \"1e3\" is not a whole number."},
      {"Inf", "%d", "\"f.txt\" line 1: \"Inf\" is not a whole number."},
      {"1\n 2\n  x1 3", "%f", "\"f.txt\" line 3: \"x1\" is not a number."},
      {"7 0 10 2 a\n8 1 x 3 a", kParamFormat, "\"f.txt\" line 2: \"x\" is not a number."},
      {"7 0 10 2\n", kParamFormat,
       "\"f.txt\" line 1: the file ends before field 5 (\"%c\") of the format \"%d %f %f %f %c\"."},
      {"7 0 10 2 a\n8 1 2\n\n", kParamFormat,
       "\"f.txt\" line 2: the file ends before field 4 (\"%f\") of the format \"%d %f %f %f %c\"."},
      // A record cut short by the end of the file is named by the line where it starts.
      {"7 0 10 2 a\n\n8 1\n2\n 3\n", kParamFormat,
       "\"f.txt\" line 3: the file ends before field 5 (\"%c\") of the format \"%d %f %f %f %c\"."},
      // The type letter missing on line 1: the next line's number is taken as the letter,
      // and the rest of that line then fails.
      {"7 0 10 2\n8 1 2 3 a\n", kParamFormat, "\"f.txt\" line 2: \"a\" is not a number."},
      {"a=1\nno equals\nb=2", kSettingsFormat,
       "\"f.txt\" line 2: the line ends before field 2 (\"%*c\") of the format "
       "\"%[^=]%*c%[^\\n]\"."},
      {"a=1\nlast", kSettingsFormat,
       "\"f.txt\" line 2: the file ends before field 2 (\"%*c\") of the format "
       "\"%[^=]%*c%[^\\n]\"."},
      {"a=b", "%[^=]", "\"f.txt\" line 1: \"=b\" does not match the format \"%[^=]\"."},
      {std::string(150, 'x') + " 1", "%f",
       "\"f.txt\" line 1: \"" + std::string(100, 'x') + "\"... (150 bytes) is not a number."},
      // Control bytes are shown; a NUL does not end the message.
      {std::string("\0\x01 2", 4), "%d", "\"f.txt\" line 1: \"\\0\\x01\" is not a whole number."},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(failureOf(c.contents, c.format), c.message) << c.contents;
  }
}

TEST(TextReadTest, RefusesFormatsItDoesNotSupport) {
  for (const char* format : {"%s", "%", "%*", "%[abc]", "%[^]", "%[^=", "x%d", "%5d", "%%"}) {
    EXPECT_EQ(failureOf("1", format).rfind("The text reader does not support the format", 0), 0u)
        << format;
  }
}

// Random texts over the characters that matter to the formats: every read ends, either with
// columns of equal length or with a Failure that names the file and a line.
TEST(TextReadTest, EndsOnAnyInput) {
  const std::string alphabet = "0123456789 \t\n\r.+-eE=aIfnN";
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (const std::string_view format : {std::string_view("%d"), std::string_view("%f"),
                                        kSettingsFormat, kParamFormat, std::string_view("%[^=]")}) {
    for (int trial = 0; trial < 3000; ++trial) {
      std::string text(length(random), ' ');
      for (char& c : text) c = alphabet[pick(random)];
      try {
        const std::vector<std::string> read = records(textread(text, format, "f.txt"));
        ASSERT_TRUE(read.empty() || read[0] != "columns of unequal length") << text;
      } catch (const Failure& failure) {
        ASSERT_EQ(std::string(failure.what()).rfind("\"f.txt\" line ", 0), 0u) << failure.what();
      }
    }
  }
}

// The reader on a real working directory.
class TextReadFileTest : public ScratchDirectoryTest {
 protected:
  std::string failureOfFile(const std::string& name) {
    return zelquin::failureOf([&] { textread(disk_, name, "%d"); });
  }
};

TEST_F(TextReadFileTest, ReadsTextModeAndLeavesTheFile) {
  std::ofstream("s.txt", std::ios::binary) << "a=1\r\n\r\nb=x\r\n";
  EXPECT_EQ(records(textread(disk_, "s.txt", kSettingsFormat)),
            (std::vector<std::string>{"[a]|[1]", "[b]|[x]"}));
  EXPECT_TRUE(std::filesystem::exists("s.txt"));
}

TEST_F(TextReadFileTest, MissingAndNonRegularNames) {
  EXPECT_EQ(failureOfFile("m.ops"), messages::kFileNotFound);
  // No search path: a file of that name elsewhere (here in a subdirectory) is not found.
  std::filesystem::create_directory("sub");
  std::ofstream("sub/m.ops") << "1";
  EXPECT_EQ(failureOfFile("m.ops"), messages::kFileNotFound);
  EXPECT_EQ(failureOfFile("sub"), "Cannot read \"sub\": it is not a regular file.");
}

}  // namespace
}  // namespace zelquin
