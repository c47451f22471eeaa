// Test helpers of the model: run states with a light schedule, the message of an expected
// failure, and the reader of the decimal references.
#pragma once

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "entry/run_state.h"
#include "platform/failure.h"
#include "platform/table.h"
#include "platform/types.h"
#include "support/scratch_directory.h"

namespace zelquin::testing {

using zelquin::failureOf;

// A table with the given rows, all of the same width.
inline Table tableOf(const std::vector<std::vector<double>>& rows) {
  Table table(0, rows.empty() ? 0 : rows.front().size());
  for (const std::vector<double>& row : rows) table.appendRow(row);
  return table;
}

// The values as a vector.
inline Vector vectorOf(const std::vector<double>& values) {
  return Eigen::Map<const Vector>(values.data(), Eigen::Index(values.size()));
}

// All 30 output codes, in order, so OUTPUT(k) is code k + 1.
inline std::vector<double> allCodes() {
  std::vector<double> codes;
  for (int code = 1; code <= 30; ++code) codes.push_back(code);
  return codes;
}

// A run state of model "m" with parameters P and a light schedule of one channel that holds
// the light value L for ever.
inline RunState stateWithLight(std::vector<double> P, double L) {
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = std::move(P);
  state.LD_DEF = tableOf({{0, L}});
  state.HAS_LD = 1;
  return state;
}

// The inputs of one case of the decimal references in tests/fixtures/model_equations: the
// light L, the parameters P and the state y.
struct DecimalCase {
  std::string name;
  double L = 0;
  std::vector<double> P, y;
};

// The cases (of a type derived from DecimalCase) of tests/fixtures/model_equations/`file`:
// "case NAME" begins one, "L", "P" and "y" give its inputs, and any other line is the
// test's to read: `row(head, words, case)` with the line's first word and the rest of it.
// Empty lines and those starting with '#' are comments.
template <typename Case, typename Row>
std::vector<Case> readDecimalReference(const std::string& file, Row&& row) {
  std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/model_equations/" + file);
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    if (head.empty() || head[0] == '#') continue;
    if (head == "case") {
      cases.emplace_back();
      words >> cases.back().name;
    } else if (head == "L") {
      words >> cases.back().L;
    } else if (head == "P" || head == "y") {
      std::vector<double>& values = head == "P" ? cases.back().P : cases.back().y;
      for (double v; words >> v;) values.push_back(v);
    } else {
      row(head, words, cases.back());
    }
  }
  return cases;
}

}  // namespace zelquin::testing
