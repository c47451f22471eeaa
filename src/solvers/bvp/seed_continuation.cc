// The steps of the continuation from the seed.
#include "solvers/bvp/seed_continuation.h"

#include <algorithm>
#include <utility>

#include "platform/failure.h"

namespace zelquin::bvp {

namespace {

constexpr double kFirstStep = 0.25;
constexpr double kShortestStep = 1.0 / 64;
// The points of the path are settled to corrections below 1 % of the iterate: Newton's
// goal is 0.01 relTol, so a relTol of 1.
constexpr double kPathRelTol = 1;

// One Newton solve on the path; any failure in it (no step reduces the residual, a
// singular matrix, a trial point the caller's functions refuse) is a step that did not
// settle. A failure that does not depend on the point (the caller's memory limit, a
// function that always fails) comes back on the solve that follows the continuation and
// ends the solve there.
bool settle(BvpProblem& problem, const Mesh& mesh, const NewtonSettings& settings, Collocation& c,
            Collocation& trial, BlockBidiagonalLu& lu, BvpStats& stats) {
  try {
    return solveCollocation(problem, mesh, settings, c, trial, lu, stats);
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace

bool continueFromSeed(BvpProblem& problem, const Mesh& mesh, const NewtonSettings& settings,
                      const Collocation& seed, Collocation& current, Collocation& trial,
                      BlockBidiagonalLu& lu, BvpStats& stats) {
  const Eigen::Index last = seed.y.cols() - 1;
  problem.blendWithStart(seed.y.col(0), seed.y.col(last), seed.p);
  NewtonSettings path = settings;
  path.relTol = kPathRelTol;
  Collocation at = seed;
  problem.setTheta(0);
  bool reached = settle(problem, mesh, path, at, trial, lu, stats);
  double theta = 0;
  double step = kFirstStep;
  while (reached && theta < 1) {
    const double next = std::min(1.0, theta + step);
    problem.setTheta(next);
    Collocation c = at;
    if (settle(problem, mesh, path, c, trial, lu, stats)) {
      at = std::move(c);
      theta = next;
      step *= 2;
    } else {
      step /= 2;
      reached = step >= kShortestStep;
    }
  }
  problem.setTheta(1);
  if (reached) current = std::move(at);
  return reached;
}

}  // namespace zelquin::bvp
