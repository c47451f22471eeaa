// The boundary-value solver on any seed, options and jumps, for six small problems of two
// components (the search's periodic conditions or two-point ones). Checks:
// - a solve either throws Failure with a short one-line message, or returns a mesh that
//   increases strictly from the seed's first time to its last, with finite values of the
//   problem's size and slopes beside them;
// - a return without a warning meets the tolerance (the largest interval residual at most
//   RelTol); one with a warning carries an identifier and a message;
// - the storage announced stays within the budget of 256 kB, past which the solve must end
//   (a Failure from beforeGrowth);
// - a second solve of the same input ends the same way.
// Input, one item a line: the problem ("linear", "duffing", "square", "kinked", "breaks" or
// "troesch"), the NMax text, RelTol and AbsTol, the jump times, then the seed: one row per point,
// its time and values (the first row sets how many values; missing ones are 0).
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/failure.h"
#include "problems/bvp_problems.h"
#include "solvers/bvp_solver.h"

namespace zelquin::fuzz {
namespace {

constexpr std::size_t kBudget = 256 * 1024;

std::vector<double> numbers(const std::string& line) {
  std::vector<double> values;
  const char* at = line.c_str();
  for (;;) {
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    if (end == at) {
      // Skip one unreadable word.
      while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
      while (*at == ' ' || *at == '\t') ++at;
      if (*at == '\0') break;
      continue;
    }
    values.push_back(v);
    at = end;
  }
  return values;
}

void needTwo(const Vector& y) {
  if (y.size() != 2) throw Failure("The problem has two components.");
}

// A problem of the solver's tests, which assume two components, refusing any other size.
bvp::RightHandSide twoComponents(const bvp::RightHandSide& f) {
  return [f](double x, const Vector& y, Vector& dydt) {
    needTwo(y);
    f(x, y, dydt);
  };
}

const bvp::RightHandSide kLinear = twoComponents(bvp::testing::kForcedLinear);
const bvp::RightHandSide kDuffing = twoComponents(bvp::testing::kForcedDuffing);
const bvp::RightHandSide kKinked = twoComponents(bvp::testing::kKinked);
// Troesch's problem at lambda = 10: sinh overflows wherever Newton's iterates stray.
const bvp::RightHandSide kTroesch = twoComponents(bvp::testing::Troesch::f);
const bvp::RightHandSide kSquare = [](double x, const Vector& y, Vector& dydt) {
  needTwo(y);
  dydt.resize(2);
  dydt << y[1], -y[0] - y[1] + (std::fmod(std::abs(x), 2 * std::numbers::pi) < std::numbers::pi);
};
// f continuous with slopes that break at 1 and 3: a mesh that halves one break's interval
// while it merges the other's can alternate until the bound on the meshes.
const bvp::RightHandSide kBreaks = [](double x, const Vector& y, Vector& dydt) {
  needTwo(y);
  dydt.resize(2);
  dydt << y[1], 1 + std::abs(x - 1) + std::abs(x - 3);
};
const bvp::BoundaryConditions kEnds = [](const Vector& ya, const Vector& yb, Vector& g) {
  g.resize(ya.size());
  g.setZero();
  g[0] = ya[0];
  if (g.size() > 1) g[1] = yb[0];
};
const bvp::BoundaryConditions kZeroToOne = [](const Vector& ya, const Vector& yb, Vector& g) {
  kEnds(ya, yb, g);
  if (g.size() > 1) g[1] -= 1;
};

struct Outcome {
  std::string failure;
  std::vector<double> x;
  std::string identifier;
};

Outcome solve(const Sections& input) {
  const auto line = [&](std::size_t k) {
    return k < input.preamble.size() ? input.preamble[k] : std::string();
  };
  const std::string problem = line(0);
  const bvp::RightHandSide& f = problem == "duffing"   ? kDuffing
                                : problem == "square"  ? kSquare
                                : problem == "kinked"  ? kKinked
                                : problem == "breaks"  ? kBreaks
                                : problem == "troesch" ? kTroesch
                                                       : kLinear;
  const bool twoPoint = problem == "kinked" || problem == "breaks" || problem == "troesch";
  const bvp::BoundaryConditions& bc = problem == "troesch" ? kZeroToOne
                                      : twoPoint           ? kEnds
                                                           : bvp::testing::kPeriodic;
  bvp::BvpOptions options;
  options.nMax = line(1);
  const std::vector<double> tolerances = numbers(line(2));
  // Strict tolerances only make the runs long.
  if (!tolerances.empty()) options.relTol = std::max(tolerances[0], 1e-8);
  if (tolerances.size() > 1) options.absTol = tolerances[1];
  options.breakpoints = numbers(line(3));
  if (!twoPoint) options.bcJacobian = bvp::testing::kPeriodicJacobian;
  std::size_t held = 0;
  options.beforeGrowth = [&held](std::size_t bytes) {
    held += bytes;
    if (held > kBudget) throw Failure("Out of memory.");
  };
  std::vector<std::vector<double>> rows;
  for (std::size_t k = 4; k < input.preamble.size(); ++k) {
    std::vector<double> row = numbers(input.preamble[k]);
    if (!row.empty()) rows.push_back(std::move(row));
  }
  const Eigen::Index n = rows.empty() ? 0 : Eigen::Index(rows[0].size()) - 1;
  bvp::BvpGuess seed{{}, Matrix::Zero(n, Eigen::Index(rows.size()))};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    seed.x.push_back(rows[k][0]);
    for (Eigen::Index i = 0; i < n && std::size_t(i) + 1 < rows[k].size(); ++i) {
      seed.y(i, Eigen::Index(k)) = rows[k][std::size_t(i) + 1];
    }
  }
  Outcome outcome;
  bvp::WarningRecord warnings;
  try {
    const bvp::BvpSolution s = bvp4c(f, bc, seed, options, warnings);
    check(held <= kBudget, "the storage went past the budget");
    check(s.x.size() >= 2 && s.x.front() == seed.x.front() && s.x.back() == seed.x.back(),
          "the mesh does not span the seed's range");
    for (std::size_t k = 1; k < s.x.size(); ++k) check(s.x[k] > s.x[k - 1], "the mesh decreases");
    check(s.y.rows() == n && std::size_t(s.y.cols()) == s.x.size(), "the solution's shape");
    check(s.yp.rows() == n && s.yp.cols() == s.y.cols(), "the slopes' shape");
    check(s.y.allFinite() && s.yp.allFinite(), "a value that is not finite");
    if (warnings.identifier.empty()) {
      check(s.stats.maxResidual <= options.relTol, "a return without a warning misses RelTol");
    } else {
      check(!warnings.message.empty(), "a warning without a message");
    }
    outcome.x = s.x;
    outcome.identifier = warnings.identifier;
  } catch (const Failure& failure) {
    checkMessage(failure.message());
    outcome.failure = failure.message();
  }
  return outcome;
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelquin::fuzz;
  const Sections input = splitSections(asText(data, size));
  const Outcome first = solve(input);
  const Outcome second = solve(input);
  check(first.failure == second.failure && sameNumbers(first.x, second.x) &&
            first.identifier == second.identifier,
        "two solves of one input end differently");
  return 0;
}
