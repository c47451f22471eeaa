// Residual control and mesh redistribution.
#include "solvers/bvp/residual_control.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelquin::bvp {

namespace {

// The inner nodes of 5-point Lobatto quadrature on [0, 1] besides the midpoint, and the
// weights on [-1, 1] of those and of the midpoint.
const double kLobattoOffset = std::sqrt(3.0 / 7.0) / 2;
constexpr double kOuterWeight = 49.0 / 90.0;
constexpr double kMidWeight = 32.0 / 45.0;

constexpr double kSplitInThree = 100;  // times relTol
constexpr double kMergeBelow = 0.01;   // times relTol

}  // namespace

double shortestDivisible(double a, double b) {
  return 1000 * std::numeric_limits<double>::epsilon() * std::max(std::abs(a), std::abs(b));
}

void cubicAt(const Mesh& mesh, const Collocation& c, std::size_t i, double tau, Vector& S,
             Vector* dS) {
  const auto e = Eigen::Index(i);
  const double h = mesh.x[i + 1] - mesh.x[i];
  const auto y0 = c.y.col(e);
  const auto y1 = c.y.col(e + 1);
  const auto s0 = c.slopeOutOf(i);
  const auto s1 = c.slopeInto(mesh, i);
  const double t = tau;
  const double t2 = t * t;
  const double t3 = t2 * t;
  S = (2 * t3 - 3 * t2 + 1) * y0 + ((t3 - 2 * t2 + t) * h) * s0 + (3 * t2 - 2 * t3) * y1 +
      ((t3 - t2) * h) * s1;
  if (dS != nullptr) {
    *dS = ((6 * t2 - 6 * t) / h) * (y0 - y1) + (3 * t2 - 4 * t + 1) * s0 + (3 * t2 - 2 * t) * s1;
  }
}

std::vector<double> intervalResiduals(BvpProblem& problem, const Mesh& mesh, const Collocation& c,
                                      double relTol, double absTol) {
  const std::size_t N = mesh.intervals();
  const double floor = absTol / relTol;
  std::vector<double> residuals(N);
  Vector S, dS, fS;
  const auto scaledSquare = [&](const Vector& r, const Vector& fx) {
    return (r.array() / fx.array().abs().max(floor)).square().matrix().eval();
  };
  for (std::size_t i = 0; i < N; ++i) {
    const double h = mesh.x[i + 1] - mesh.x[i];
    cubicAt(mesh, c, i, 0.5, S, &dS);
    const Vector midF = c.midF.col(Eigen::Index(i));
    Vector sum = kMidWeight * scaledSquare(dS - midF, midF);
    for (const double tau : {0.5 - kLobattoOffset, 0.5 + kLobattoOffset}) {
      cubicAt(mesh, c, i, tau, S, &dS);
      problem.f(mesh.x[i] + tau * h, S, c.p, fS);
      sum += kOuterWeight * scaledSquare(dS - fS, fS);
    }
    // A component that is no number makes the interval's residual infinite (maxCoeff alone
    // may pass over a NaN and return the largest of the others).
    residuals[i] = sum.allFinite() ? std::sqrt(h / 2 * sum.maxCoeff())
                                   : std::numeric_limits<double>::infinity();
  }
  return residuals;
}

MeshChange redistributeMesh(const Mesh& mesh, const Collocation& c,
                            const std::vector<double>& residuals, double relTol, std::size_t nMax,
                            bool merge, Mesh& next, Matrix& nextY) {
  const std::size_t N = mesh.intervals();
  const double shortest = shortestDivisible(mesh.x.front(), mesh.x.back());
  // Parts per interval: 1 keeps it, 2 or 3 divide it, 0 merges it with the one before.
  std::vector<int> parts(N, 1);
  std::size_t points = 1;
  for (std::size_t i = 0; i < N; ++i) {
    if (residuals[i] > relTol) {
      if (mesh.x[i + 1] - mesh.x[i] < shortest) return MeshChange::kTooShort;
      parts[i] = residuals[i] > kSplitInThree * relTol ? 3 : 2;
    }
  }
  for (std::size_t i = 0; merge && i + 1 < N; ++i) {
    if (parts[i] == 1 && parts[i + 1] == 1 && !mesh.jump[i + 1] &&
        residuals[i] < kMergeBelow * relTol && residuals[i + 1] < kMergeBelow * relTol) {
      parts[i + 1] = 0;
      ++i;  // the merged pair is done
    }
  }
  // Each interval brings its parts' nodes; a merged pair brings one between them.
  for (std::size_t i = 0; i < N; ++i) points += std::size_t(parts[i]);
  // A seed may have more than nMax points: a mesh above nMax is refused only when it does
  // not shrink, so that a long seed can still give up points where it is quiet.
  if (points > nMax && points >= mesh.points()) return MeshChange::kTooManyPoints;

  const Eigen::Index n = c.y.rows();
  next.x.clear();
  next.jump.clear();
  next.x.reserve(points);
  next.jump.reserve(points);
  nextY.resize(n, Eigen::Index(points));
  Vector S;
  Eigen::Index column = 0;
  const auto add = [&](double x, char jump, const auto& y) {
    next.x.push_back(x);
    next.jump.push_back(jump);
    nextY.col(column++) = y;
  };
  add(mesh.x[0], mesh.jump[0], c.y.col(0));
  for (std::size_t i = 0; i < N; ++i) {
    const double h = mesh.x[i + 1] - mesh.x[i];
    for (int p = 1; p < parts[i]; ++p) {
      const double tau = double(p) / parts[i];
      cubicAt(mesh, c, i, tau, S, nullptr);
      add(mesh.x[i] + tau * h, 0, S);
    }
    const bool merged = i + 1 < N && parts[i + 1] == 0;
    if (!merged) add(mesh.x[i + 1], mesh.jump[i + 1], c.y.col(Eigen::Index(i + 1)));
  }
  return MeshChange::kNewMesh;
}

bool coarsenMesh(const Mesh& mesh, const Collocation& c, const std::vector<double>& residuals,
                 double target, Mesh& next, Matrix& nextY) {
  const std::size_t N = mesh.intervals();
  // The nodes kept: the ends, the jumps, and the end of every run.
  std::vector<std::size_t> kept{0};
  std::size_t i = 0;
  while (i < N) {
    double length = mesh.x[i + 1] - mesh.x[i];
    double sum = std::pow(residuals[i] / (length * length * length), 2);
    std::size_t j = i;
    while (j + 1 < N && !mesh.jump[j + 1]) {
      const double h = mesh.x[j + 2] - mesh.x[j + 1];
      const double longer = length + h;
      const double more = sum + std::pow(residuals[j + 1] / (h * h * h), 2);
      if (!(longer * longer * longer * std::sqrt(more) <= target)) break;
      length = longer;
      sum = more;
      ++j;
    }
    kept.push_back(j + 1);
    i = j + 1;
  }
  if (kept.size() == mesh.points()) return false;
  next.x.resize(kept.size());
  next.jump.resize(kept.size());
  nextY.resize(c.y.rows(), Eigen::Index(kept.size()));
  for (std::size_t k = 0; k < kept.size(); ++k) {
    next.x[k] = mesh.x[kept[k]];
    next.jump[k] = mesh.jump[kept[k]];
    nextY.col(Eigen::Index(k)) = c.y.col(Eigen::Index(kept[k]));
  }
  return true;
}

}  // namespace zelquin::bvp
