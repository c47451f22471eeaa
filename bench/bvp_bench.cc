// bvp4c alone on a stiff-ish periodic problem of nine components: the forced Duffing
// oscillator y'' + 0.5 y' + y + 0.5 y^3 = 2 cos x driving a chain of seven linear stages
// y_k' = -lambda_k (y_k - y_{k-1}) with rates 1, 3, 10, ..., 1000, periodic over [0, 2 pi],
// from the zero guess on a uniform seed of 500 to 8000 points (fine enough to be accepted
// as it is, so the mesh stays the seed's). Counters: the work per solve, Jacobians per
// Newton iteration and evaluations per mesh point; with finite differences and with the
// analytic Jacobian.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "problems/bvp_problems.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp {
namespace {

constexpr Eigen::Index kN = 9;
const double kRates[] = {1, 3, 10, 30, 100, 300, 1000};

void drivenChain(double x, const Vector& y, Vector& dydt) {
  dydt.resize(kN);
  dydt[0] = y[1];
  dydt[1] = -0.5 * y[1] - y[0] - 0.5 * y[0] * y[0] * y[0] + 2 * std::cos(x);
  for (Eigen::Index k = 2; k < kN; ++k) {
    dydt[k] = -kRates[k - 2] * (y[k] - y[k - 1]);
  }
}

void drivenChainJacobian(double, const Vector& y, Matrix& J) {
  J = Matrix::Zero(kN, kN);
  J(0, 1) = 1;
  J(1, 0) = -1 - 1.5 * y[0] * y[0];
  J(1, 1) = -0.5;
  for (Eigen::Index k = 2; k < kN; ++k) {
    J(k, k) = -kRates[k - 2];
    J(k, k - 1) = kRates[k - 2];
  }
}

void BM_Bvp4cDrivenChain(benchmark::State& state) {
  const auto points = std::size_t(state.range(0));
  const bool analytic = state.range(1) != 0;
  const BvpGuess seed{testing::linspace(0, 2 * std::numbers::pi, points),
                      Matrix::Zero(kN, Eigen::Index(points))};
  BvpOptions options;
  options.nMax = "100000";
  options.bcJacobian = testing::kPeriodicJacobian;
  if (analytic) options.jacobian = drivenChainJacobian;
  std::size_t bytes = 0;
  options.beforeGrowth = [&bytes](std::size_t more) { bytes += more; };
  BvpSolution s;
  WarningRecord warnings;
  for (auto _ : state) {
    bytes = 0;
    warnings.clear();
    s = bvp4c(drivenChain, testing::kPeriodic, seed, options, warnings);
    benchmark::DoNotOptimize(s.y.data());
  }
  if (!warnings.identifier.empty()) state.SkipWithError(warnings.message.c_str());
  const BvpStats& st = s.stats;
  state.counters["points"] = double(s.x.size());
  state.counters["meshes"] = double(st.meshes);
  state.counters["newton"] = double(st.newtonIterations);
  state.counters["factorisations"] = double(st.factorisations);
  state.counters["evaluations"] = double(st.evaluations);
  state.counters["jacobiansPerIteration"] = double(st.jacobians) / double(st.newtonIterations);
  state.counters["evaluationsPerPoint"] = double(st.evaluations) / double(s.x.size());
  state.counters["MB"] = double(bytes) / 1e6;
  state.counters["residual"] = st.maxResidual;
}
BENCHMARK(BM_Bvp4cDrivenChain)
    ->ArgsProduct({{500, 1000, 2000, 4000, 8000}, {0, 1}})
    ->ArgNames({"points", "analytic"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin::bvp
