// The boundary-value solver on any seed, options and jumps: bvp4c on six small problems of
// two components (the search's periodic conditions or two-point ones), bvp4cWithParameters
// on Mathieu's eigenvalue problem (one unknown parameter), and the free cycle (the period
// unknown) of a planar oscillator whose cycle is the unit circle. Checks:
// - a solve either throws Failure with a short one-line message, or returns a mesh that
//   increases strictly from the seed's first time to its last, with finite values of the
//   problem's size and slopes beside them (and a finite parameter);
// - a return without a warning meets the tolerance (the largest interval residual at most
//   RelTol); one with a warning carries an identifier and a message;
// - a free cycle is refused with a Failure (a seed it cannot take), or ends with one of its
//   three outcomes: found, with an increasing mesh over one period of a positive finite
//   length, finite closed states and the tolerance met; or not, with its reason;
// - the storage announced stays within the budget of 256 kB, past which the solve must end
//   (a Failure from beforeGrowth, or a free cycle not found);
// - a second solve of the same input ends the same way.
// Input, one item a line: the problem ("linear", "duffing", "square", "kinked", "breaks",
// "troesch", "mathieu" or "hopf"), the NMax text, RelTol and AbsTol, the jump times (for
// "mathieu" the parameter's guess first, for "hopf" the period's guess alone), then the seed:
// one row per point, its time and values (the first row sets how many values; missing ones
// are 0).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/failure.h"
#include "problems/bvp_problems.h"
#include "solvers/bvp/free_cycle.h"
#include "solvers/bvp_solver.h"

namespace zelquin::fuzz {
namespace {

constexpr std::size_t kBudget = 256 * 1024;

// The storage a solve announces, counted into `held`; past the budget it must end.
std::function<void(std::size_t)> withinBudget(std::size_t& held) {
  return [&held](std::size_t bytes) {
    held += bytes;
    if (held > kBudget) throw Failure("Out of memory.");
  };
}

// RelTol and AbsTol from their line, into `options` (BvpOptions or FreeCycleOptions).
template <class Options>
void setTolerances(const std::vector<double>& tolerances, Options& options) {
  // Strict tolerances only make the runs long.
  if (!tolerances.empty()) options.relTol = std::max(tolerances[0], 1e-8);
  if (tolerances.size() > 1) options.absTol = tolerances[1];
}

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
// Mathieu's equation y'' + (lambda - 2q cos 2x) y = 0, q = 5, y'(0) = y'(pi) = 0, y(0) = 1;
// lambda unknown.
constexpr double kMathieuQ = 5;
const bvp::ParametricRightHandSide kMathieu = [](double x, const Vector& y, const Vector& p,
                                                 Vector& dydx) {
  needTwo(y);
  dydx.resize(2);
  dydx << y[1], -(p[0] - 2 * kMathieuQ * std::cos(2 * x)) * y[0];
};
const bvp::ParametricBoundaryConditions kMathieuEnds = [](const Vector& ya, const Vector& yb,
                                                          const Vector& /*p*/, Vector& g) {
  needTwo(ya);
  g.resize(3);
  g << ya[1], yb[1], ya[0] - 1;
};
// The Hopf normal form, whose cycle is the unit circle, traversed in pi.
const bvp::RightHandSide kHopf = [](double /*t*/, const Vector& y, Vector& dydt) {
  needTwo(y);
  const double r2 = y[0] * y[0] + y[1] * y[1];
  dydt.resize(2);
  dydt << y[0] - 2 * y[1] - y[0] * r2, 2 * y[0] + y[1] - y[1] * r2;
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
  double parameter = 0;
};

// What a solve returned, checked.
void checkSolution(const bvp::BvpSolution& s, const bvp::BvpGuess& seed,
                   const bvp::WarningRecord& warnings, const bvp::BvpOptions& options) {
  check(s.x.size() >= 2 && s.x.front() == seed.x.front() && s.x.back() == seed.x.back(),
        "the mesh does not span the seed's range");
  for (std::size_t k = 1; k < s.x.size(); ++k) check(s.x[k] > s.x[k - 1], "the mesh decreases");
  check(s.y.rows() == seed.y.rows() && std::size_t(s.y.cols()) == s.x.size(),
        "the solution's shape");
  check(s.yp.rows() == s.y.rows() && s.yp.cols() == s.y.cols(), "the slopes' shape");
  check(s.y.allFinite() && s.yp.allFinite(), "a value that is not finite");
  check(s.p.size() == seed.p.size() && s.p.allFinite(), "the parameters' shape or values");
  if (warnings.identifier.empty()) {
    check(s.stats.maxResidual <= options.relTol, "a return without a warning misses RelTol");
  } else {
    check(!warnings.message.empty(), "a warning without a message");
  }
}

// The free cycle of the Hopf oscillator from the seed, the period's guess the first of the
// jump line's numbers (the seed's range when there is none).
Outcome freeCycle(const bvp::BvpGuess& seed, const std::string& nMaxText,
                  const std::vector<double>& tolerances, const std::vector<double>& guesses) {
  bvp::FreeCycleOptions options;
  const std::vector<double> nMax = numbers(nMaxText);
  // Within the budget below any NMax is the same search; a bound keeps the cast defined.
  if (!nMax.empty() && nMax[0] >= 0 && nMax[0] <= 1e6) options.nMax = std::size_t(nMax[0]);
  setTolerances(tolerances, options);
  std::size_t held = 0;
  options.beforeGrowth = withinBudget(held);
  const double period = !guesses.empty() ? guesses[0]
                        : seed.x.empty() ? 1.0
                                         : seed.x.back() - seed.x.front();
  Outcome outcome;
  try {
    const bvp::FreeCycle c = bvp::freeCycle(kHopf, {}, seed.x, seed.y, period, options);
    check(held <= kBudget, "the storage went past the budget");
    check(c.t.size() == std::size_t(c.y.cols()), "the cycle's shape");
    if (c.outcome == bvp::CycleOutcome::kFound) {
      check(c.message.empty(), "a cycle found with a message");
      check(c.period > 0 && std::isfinite(c.period), "a cycle found without a period");
      check(c.t.size() >= 2 && c.y.rows() == 2 && c.y.allFinite(), "a cycle's values");
      for (std::size_t k = 1; k < c.t.size(); ++k) check(c.t[k] > c.t[k - 1], "the mesh decreases");
      // To the rounding of the times, which the seed's place on the time axis sets.
      const double rounding = 4 * std::numeric_limits<double>::epsilon() *
                              (std::abs(c.t.front()) + std::abs(c.t.back()));
      check(std::abs(c.t.back() - c.t.front() - c.period) <= 1e-9 * c.period + rounding,
            "the mesh is not one period long");
      check(c.stats.maxResidual <= options.relTol, "a cycle found misses RelTol");
    } else {
      checkMessage(c.message);
    }
    outcome.x = c.t;
    outcome.failure = c.message;
    outcome.identifier = c.outcome == bvp::CycleOutcome::kFound          ? "found"
                         : c.outcome == bvp::CycleOutcome::kNotConverged ? "not converged"
                                                                         : "not found";
    outcome.parameter = c.period;
  } catch (const Failure& failure) {
    checkMessage(failure.message());
    outcome.failure = failure.message();
  }
  return outcome;
}

Outcome solve(const Sections& input) {
  const auto line = [&](std::size_t k) {
    return k < input.preamble.size() ? input.preamble[k] : std::string();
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
  const std::string problem = line(0);
  const std::vector<double> tolerances = numbers(line(2));
  std::vector<double> jumps = numbers(line(3));
  if (problem == "hopf") return freeCycle(seed, line(1), tolerances, jumps);

  bvp::BvpOptions options;
  options.nMax = line(1);
  setTolerances(tolerances, options);
  std::size_t held = 0;
  options.beforeGrowth = withinBudget(held);
  const bool parametric = problem == "mathieu";
  if (parametric) {
    seed.p = Vector::Constant(1, jumps.empty() ? 15.0 : jumps.front());
    if (!jumps.empty()) jumps.erase(jumps.begin());
  }
  options.breakpoints = jumps;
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
  if (!twoPoint && !parametric) options.bcJacobian = bvp::testing::kPeriodicJacobian;
  Outcome outcome;
  bvp::WarningRecord warnings;
  try {
    const bvp::BvpSolution s =
        parametric ? bvp4cWithParameters(kMathieu, kMathieuEnds, seed, options, warnings)
                   : bvp4c(f, bc, seed, options, warnings);
    check(held <= kBudget, "the storage went past the budget");
    checkSolution(s, seed, warnings, options);
    outcome.x = s.x;
    outcome.identifier = warnings.identifier;
    if (parametric) outcome.parameter = s.p[0];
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
            first.identifier == second.identifier && sameNumber(first.parameter, second.parameter),
        "two solves of one input end differently");
  return 0;
}
