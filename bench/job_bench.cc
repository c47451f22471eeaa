// The standard job, in process: parameter set A under 12 h light / 12 h dark for 240 h,
// RelTol 1e-6, AbsTol 1e-9, from input files to result files in an in-memory directory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "bench_support.h"
#include "model/jacobian.h"
#include "solvers/ode_solver.h"

namespace zelquin {
namespace {

void BM_StandardJob(benchmark::State& bench, const std::string& solver) {
  runJobs(bench, standardJobFiles(solver));
}
BENCHMARK_CAPTURE(BM_StandardJob, ode45, std::string("ode45"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode23, std::string("ode23"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode113, std::string("ode113"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode15s, std::string("ode15s"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode23t, std::string("ode23t"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode23tb, std::string("ode23tb"))->Unit(benchmark::kMillisecond);

// The integration alone, with the solver's own work counts.
void BM_StandardIntegration(benchmark::State& bench, ode::OdeSolverFunction solver) {
  StandardModel model;
  const ode::OdeOptions options = model.options(1e-6, 1e-9);
  const ode::RightHandSide f = model.f();
  ode::OdeStats stats;
  for (auto _ : bench) {
    model.state.LD_idx.reset();
    stats = solver(f, 0, 240, model.y0, options).stats;
  }
  countWork(bench, stats);
}
BENCHMARK_CAPTURE(BM_StandardIntegration, ode45, &ode::ode45)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode23, &ode::ode23)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode113, &ode::ode113)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode15s, &ode::ode15s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode23t, &ode::ode23t)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode23tb, &ode::ode23tb)->Unit(benchmark::kMillisecond);

// Work against precision on the standard job (MaxStep 24, AbsTol = 1e-3 RelTol): the work
// counts, and the largest error max(|diff|, |diff| / |value|) of states 1 to 7 at the light
// switches against the reference; a stiff integrator with the finite-difference Jacobian or
// the model's own, as the program passes it. Argument: -log10(RelTol).
void BM_StandardWorkPrecision(benchmark::State& bench, ode::OdeSolverFunction solver,
                              bool modelJacobian = false) {
  StandardModel model;
  const double relTol = std::pow(10.0, -double(bench.range(0)));
  ode::OdeOptions options = model.options(relTol, 1e-3 * relTol);
  if (modelJacobian) {
    options.jacobian = [&model](double t, const Vector& y, Matrix& dfdy) {
      jacobian(model.model, t, y, dfdy);
    };
  }
  const ode::RightHandSide f = model.f();
  ode::OdeResult result;
  for (auto _ : bench) {
    model.state.LD_idx.reset();
    result = solver(f, 0, 240, model.y0, options);
  }
  countWork(bench, result.stats);
  double error = 0;
  std::size_t row = 0;
  for (const auto& [t, states] : standardReference()) {
    while (row < result.rows() && result.t[row] < t) ++row;
    if (row == result.rows() || result.t[row] != t) {
      bench.SkipWithError("no row at a light switch");
      return;
    }
    for (std::size_t k = 0; k < states.size(); ++k) {
      const double diff = std::abs(result.y[row * 9 + k] - states[k]);
      error = std::max(error, diff / std::max(1.0, std::abs(states[k])));
    }
  }
  bench.counters["error"] = error;
}
BENCHMARK_CAPTURE(BM_StandardWorkPrecision, ode45, &ode::ode45)
    ->Arg(4)
    ->Arg(7)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardWorkPrecision, ode113, &ode::ode113)
    ->Arg(4)
    ->Arg(7)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardWorkPrecision, ode15s, &ode::ode15s)
    ->DenseRange(3, 9, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardWorkPrecision, ode15s_model_jacobian, &ode::ode15s, true)
    ->DenseRange(3, 9, 2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin
