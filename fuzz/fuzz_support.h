// What the fuzz targets share: the checks that end a run with a report, comparisons that
// treat NaN as a value, and the text form in which one input holds several files.
//
// A multi-file input is a preamble (the command line, one argument per line, or whatever
// the target says) and then sections, each a header line "==> name" and the file's bytes
// up to the next header line:
//
//   m
//   24
//   ==> Settings.txt
//   solver=ode45
//   ==> m.ops
//   1 2 3
//
// A file's bytes keep the line end before the next header; the last file ends where the
// input does. A name given twice keeps its last section.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelquin::fuzz {

// Ends the run as a finding (libFuzzer keeps the input) when `ok` is false.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "zelquin fuzz check failed: %s\n", what);
  std::abort();
}

// The same double: equal bits, or both NaN (any NaN).
inline bool sameNumber(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!sameNumber(a[k], b[k])) return false;
  }
  return true;
}

// A double as text that reads back as the same double (NaN as "nan").
inline std::string exactText(double v) {
  char buffer[40];
  const int length = std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// A failure's message as the user reads it in "ReturnMsg.txt": not empty, one line of
// visible characters (quoted user text shows control bytes as escapes), and short whatever
// the input (quoted user text is cut), so the longest is a few quotations long.
inline constexpr std::size_t kLongestMessage = 1000;

inline void checkMessage(std::string_view message) {
  check(!message.empty(), "a failure without a message");
  check(message.size() <= kLongestMessage, "a message longer than any quoting allows");
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte != 0x7f, "a message with a control byte in it");
  }
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

struct Sections {
  std::vector<std::string> preamble;         // its lines, without their line ends
  std::map<std::string, std::string> files;  // name -> bytes
};

inline constexpr std::string_view kHeader = "==> ";

inline Sections splitSections(std::string_view data) {
  Sections sections;
  // Where each header line begins: at the start, or just after a line feed.
  std::vector<std::size_t> headers;
  for (std::size_t at = 0; at < data.size(); ++at) {
    if ((at == 0 || data[at - 1] == '\n') && data.substr(at, kHeader.size()) == kHeader) {
      headers.push_back(at);
    }
  }
  const std::string_view preamble = data.substr(0, headers.empty() ? data.size() : headers[0]);
  for (std::size_t at = 0; at < preamble.size();) {
    const std::size_t end = std::min(preamble.find('\n', at), preamble.size());
    sections.preamble.emplace_back(preamble.substr(at, end - at));
    at = end + 1;
  }
  for (std::size_t k = 0; k < headers.size(); ++k) {
    const std::size_t nameBegin = headers[k] + kHeader.size();
    const std::size_t sectionEnd = k + 1 < headers.size() ? headers[k + 1] : data.size();
    const std::size_t nameEnd = std::min(data.find('\n', nameBegin), sectionEnd);
    const std::size_t bodyBegin = std::min(nameEnd + 1, sectionEnd);
    sections.files[std::string(data.substr(nameBegin, nameEnd - nameBegin))] =
        std::string(data.substr(bodyBegin, sectionEnd - bodyBegin));
  }
  return sections;
}

}  // namespace zelquin::fuzz
