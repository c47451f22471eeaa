// Building the first mesh.
#include "solvers/bvp/seed_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/failure.h"
#include "solvers/bvp/bvp_messages.h"
#include "solvers/bvp/residual_control.h"

namespace zelquin::bvp {

// Filters the seed into local copies of the nodes, jump flags and values, three arrays that stay
// parallel. It then walks the sorted breakpoints, and each one that survives merging marks, moves
// or inserts one node. The outputs are written only at the end, so a Failure from the checks
// leaves mesh and y untouched.
void seedMesh(const BvpGuess& seed, const std::vector<double>& breakpoints, Mesh& mesh, Matrix& y) {
  const std::size_t given = seed.x.size();
  if (given < 2) throw Failure(std::string(messages::kTooFewPoints));
  if (seed.y.rows() < 1 || std::size_t(seed.y.cols()) != given) {
    throw Failure(
        messages::seedShape(std::size_t(seed.y.rows()), std::size_t(seed.y.cols()), given));
  }
  std::vector<std::size_t> kept;
  kept.reserve(given);
  for (std::size_t k = 0; k < given; ++k) {
    if (!std::isfinite(seed.x[k]) || !seed.y.col(Eigen::Index(k)).allFinite()) {
      throw Failure(messages::seedNotFinite(k + 1));
    }
    if (k > 0 && seed.x[k] < seed.x[k - 1]) {
      throw Failure(messages::seedDecreasing(k + 1, seed.x[k], seed.x[k - 1]));
    }
    if (k == 0 || seed.x[k] != seed.x[k - 1]) kept.push_back(k);
  }
  // Repeats can use up a long enough seed: x = 0, 0, 0 keeps one point and spans no interval.
  if (kept.size() < 2) throw Failure(std::string(messages::kTooFewPoints));

  const Eigen::Index n = seed.y.rows();
  std::vector<double> x(kept.size());
  std::vector<char> jump(kept.size(), 0);
  std::vector<Vector> values(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    x[k] = seed.x[kept[k]];
    values[k] = seed.y.col(Eigen::Index(kept[k]));
  }
  const double a = x.front();
  const double b = x.back();
  const double close = shortestDivisible(a, b);
  std::vector<double> jumps;
  for (const double t : breakpoints) {
    if (t > a + close && t < b - close) jumps.push_back(t);
  }
  std::sort(jumps.begin(), jumps.end());
  double previous = a;
  for (const double t : jumps) {
    // Compares with the last breakpoint kept, not the last one seen, so merging cannot chain: at
    // 0, 0.8 and 1.6 times close, the second is dropped and the third stays.
    if (t - previous <= close) continue;
    previous = t;
    const auto p = std::size_t(std::lower_bound(x.begin(), x.end(), t) - x.begin());
    // 0 < p < points: a < t < b.
    if (x[p] == t) {
      jump[p] = 1;
    } else if (x[p] - t <= close && p + 1 < x.size() && !jump[p]) {
      // The node keeps its seed value. An end node or an earlier jump is never moved.
      x[p] = t;
      jump[p] = 1;
    } else if (t - x[p - 1] <= close && p - 1 > 0 && !jump[p - 1]) {
      x[p - 1] = t;
      jump[p - 1] = 1;
    } else {
      // Between nodes 2 and 4, t = 2.5 gives w = 0.25. The value is formed before the insertions
      // shift the indices.
      const double w = (t - x[p - 1]) / (x[p] - x[p - 1]);
      const Vector value = (1 - w) * values[p - 1] + w * values[p];
      x.insert(x.begin() + std::ptrdiff_t(p), t);
      jump.insert(jump.begin() + std::ptrdiff_t(p), 1);
      values.insert(values.begin() + std::ptrdiff_t(p), value);
    }
  }
  mesh.x = std::move(x);
  mesh.jump = std::move(jump);
  y.resize(n, Eigen::Index(values.size()));
  for (std::size_t k = 0; k < values.size(); ++k) y.col(Eigen::Index(k)) = values[k];
}

}  // namespace zelquin::bvp
