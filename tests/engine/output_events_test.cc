// Events on the outputs of parameter set A, located by the integrators through the dispatch:
// peaks and troughs of states and of rates (the rate from the code's gradient along the
// flow), crossings of a level, and the peaks and troughs of light-driven rates, which lie at
// the light switches. The times agree with an independent SciPy computation
// (tests/fixtures/make_output_event_reference.py) to the accuracy of the integration; the
// rows of the run are those of the same run without events.
#include "engine/output_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/solver_dispatch.h"
#include "model/model_test_support.h"
#include "platform/failure.h"
#include "platform/memory_file_system.h"
#include "support/read_numbers.h"

namespace zelquin {
namespace {

using testing::readNumbers;
using testing::tableOf;

const std::string kFixtures = std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/";

// The reference: case -> (kind, code, level) -> times, in file order.
struct Key {
  std::string kind;
  double code;
  double level;
  bool operator<(const Key& other) const {
    return std::tie(kind, code, level) < std::tie(other.kind, other.code, other.level);
  }
};
using Reference = std::map<std::string, std::map<Key, std::vector<double>>>;

Reference readReference() {
  std::ifstream in(kFixtures + "output_event_reference.txt");
  Reference reference;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    Key key;
    double t = 0;
    words >> name >> key.kind >> key.code >> key.level >> t;
    reference[name][key].push_back(t);
  }
  return reference;
}

OutputEventKind kindOf(const std::string& kind) {
  if (kind == "peak") return OutputEventKind::kPeak;
  if (kind == "trough") return OutputEventKind::kTrough;
  return kind == "rise" ? OutputEventKind::kRise : OutputEventKind::kFall;
}

// Set A from its state at lights-on, with `light` as its schedule and the nine states as
// the outputs, tables planned for `hours`.
RunState setA(const std::vector<std::vector<double>>& light, double hours) {
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = readNumbers(kFixtures + "model_equations/set_a/Params.txt");
  state.LD_DEF = tableOf(light);
  state.HAS_LD = 1;
  state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
  state.OUTPUT.assign(9, 0.0);
  const std::size_t rows = std::size_t(hours * 50 / 24);
  state.RESULTS = Table(rows, 9);
  state.TIME_POINTS = Table(rows, 1);
  state.LD_CYCLE = Table(rows, 1);
  return state;
}

struct Case {
  const char* name;
  double hours;
  std::vector<std::vector<double>> light;
};

const Case kCases[] = {
    {"free_run_a", 240, {{0, 0}}},
    {"entrained_a", 96, {{0, 1}, {12, 0}, {24, 1}, {36, 0}, {48, 1}, {60, 0}, {72, 1}, {84, 0}}},
};

// ode45's error is proportional to RelTol over these runs, and so is that of the times: at
// RelTol 1e-8 and 1e-10 (AbsTol 1e-3 RelTol) the times are off by at most 0.65 RelTol hours
// (free run) and 0.16 RelTol (entrained); they may be off by 5 RelTol. The reference is good
// to 2.5e-11 h (its header), far inside. A gradient term wrong or missing, or a crossing
// found off the continuous extension, moves times by orders more. The peaks and troughs of
// the light-driven rates 8 and 21 lie at the switches (the rate changes sign there): at
// exactly the switch's time. And the rows are those of the run without events, bit for bit.
TEST(OutputEventsTest, SetAsPeaksTroughsAndCrossingsMatchAnIndependentComputation) {
  const Reference reference = readReference();
  ASSERT_EQ(reference.size(), 2U);
  const std::vector<double> y0 = readNumbers(kFixtures + "model_equations/set_a/States.txt");
  for (const double relTol : {1e-8, 1e-10}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " at RelTol " + std::to_string(relTol));
      const auto& expected = reference.at(c.name);
      RunState state = setA(c.light, c.hours);
      RunState plain = setA(c.light, c.hours);
      RunContext context;
      RunContext plainContext;
      std::vector<Key> keys;
      for (const auto& [key, times] : expected) {
        keys.push_back(key);
        context.outputEvents.push_back({key.code, kindOf(key.kind), key.level});
      }
      MemoryFileSystem files;
      const OdeRunOptions options{1, 1, relTol, 1e-3 * relTol};
      const std::uint64_t rows =
          runSolver(state, context, files, "ode45", options, {{0, c.hours}}, y0);
      EXPECT_EQ(runSolver(plain, plainContext, files, "ode45", options, {{0, c.hours}}, y0), rows);
      for (std::uint64_t row = 0; row < rows; ++row) {
        ASSERT_EQ(state.TIME_POINTS.at(row, 0), plain.TIME_POINTS.at(row, 0));
        ASSERT_EQ(state.LD_CYCLE.at(row, 0), plain.LD_CYCLE.at(row, 0));
        for (std::size_t k = 0; k < 9; ++k) {
          ASSERT_EQ(state.RESULTS.at(row, k), plain.RESULTS.at(row, k)) << "row " << row;
        }
      }

      std::vector<std::vector<double>> found(keys.size());
      for (const OutputEventTime& hit : context.outputEventTimes) {
        found.at(hit.event).push_back(hit.time);
        ASSERT_EQ(hit.state.size(), 9U);
      }
      for (std::size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(keys[k].kind + " of code " + std::to_string(int(keys[k].code)));
        const std::vector<double>& want = expected.at(keys[k]);
        ASSERT_EQ(found[k].size(), want.size());
        for (std::size_t j = 0; j < want.size(); ++j) {
          if (std::fmod(want[j], 12) == 0) {
            EXPECT_EQ(found[k][j], want[j]) << "at a light switch";
          } else {
            EXPECT_NEAR(found[k][j], want[j], 5 * relTol);
          }
        }
      }
    }
  }
}

// A request that names no output code, or a level that is no number, fails before the run.
TEST(OutputEventsTest, ABadRequestFailsNamingIt) {
  RunState state = setA({{0, 1}}, 24);
  Model model(state);
  EXPECT_EQ(testing::failureOf([&] {
              outputEvent(model, {31, OutputEventKind::kPeak, 0});
            }),
            "The peaks of output code 31 cannot be located: the codes are the whole numbers "
            "from 1 to 30.");
  EXPECT_EQ(testing::failureOf([&] {
              outputEvent(model, {2, OutputEventKind::kFall, std::nan("")});
            }),
            "The falls of output code 2 through the level NaN cannot be located: the level "
            "must be a finite number.");
}

}  // namespace
}  // namespace zelquin
