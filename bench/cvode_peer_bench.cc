// SUNDIALS CVODE's BDF (orders 1 to 5, Newton with its dense direct solver and difference
// quotient Jacobian) as a peer of ode15s, on the same problems and tolerances as
// ndf_bench.cc: Van der Pol (mu = 1000) over [0, 3000] and Robertson to t = 40; and on the
// standard job as BM_StandardWorkPrecision (job_bench.cc), restarted at each light switch
// as ode15s is. Built only when CMake finds SUNDIALS. CVODE measures errors in the RMS norm of e_i
// / (RelTol |y_i| + AbsTol), ode15s in the maximum norm of e_i / max(RelTol |y_i|, AbsTol), so at
// the same tolerances the two aim at errors of about the same size.
#include <benchmark/benchmark.h>
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "entry/run_state.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/perturbations.h"
#include "platform/types.h"
#include "problems/robertson.h"
#include "problems/van_der_pol.h"
#include "solvers/jumps.h"

namespace zelquin {
namespace {

using Rhs = std::function<void(double, const Vector&, Vector&)>;
using Jac = std::function<void(double, const Vector&, Matrix&)>;

// What the callbacks reach through CVODE's user data.
struct Callables {
  Rhs f;
  Jac jac;
};

int rhsCallback(sunrealtype t, N_Vector y, N_Vector ydot, void* data) {
  const Rhs& f = static_cast<const Callables*>(data)->f;
  const auto n = Eigen::Index(N_VGetLength_Serial(y));
  const Vector in = Eigen::Map<const Vector>(N_VGetArrayPointer_Serial(y), n);
  Vector out(n);
  f(t, in, out);
  Eigen::Map<Vector>(N_VGetArrayPointer_Serial(ydot), n) = out;
  return 0;
}

int jacobianCallback(sunrealtype t, N_Vector y, N_Vector /*fy*/, SUNMatrix J, void* data,
                     N_Vector /*tmp1*/, N_Vector /*tmp2*/, N_Vector /*tmp3*/) {
  const Jac& jac = static_cast<const Callables*>(data)->jac;
  const auto n = Eigen::Index(N_VGetLength_Serial(y));
  const Vector in = Eigen::Map<const Vector>(N_VGetArrayPointer_Serial(y), n);
  Matrix dfdy(n, n);
  jac(t, in, dfdy);
  for (Eigen::Index j = 0; j < n; ++j) {
    for (Eigen::Index i = 0; i < n; ++i) SM_ELEMENT_D(J, i, j) = dfdy(i, j);
  }
  return 0;
}

struct CvodeRun {
  Vector y;                  // at the end
  std::vector<Vector> ends;  // at the end of each piece
  long steps = 0, failed = 0, evaluations = 0, jacobians = 0, factorisations = 0;
  bool ok = false;
};

// One run over the pieces [times[p], times[p + 1]], each a fresh start (CVodeReInit) from
// the state where the one before ended, as the integrators restart at a jump of the model;
// f sees the times of its piece only, clamped as the integrators clamp them. `jac`, when
// given, replaces the difference quotients. maxStep 0: none.
CvodeRun runCvode(const Rhs& f, const std::vector<double>& times, const Vector& y0, double relTol,
                  double absTol, double maxStep = 0, const Jac& jac = nullptr) {
  CvodeRun run;
  SUNContext context = nullptr;
  if (SUNContext_Create(nullptr, &context) != 0) return run;
  const auto n = sunindextype(y0.size());
  N_Vector y = N_VNew_Serial(n, context);
  Eigen::Map<Vector>(N_VGetArrayPointer_Serial(y), y0.size()) = y0;
  void* memory = CVodeCreate(CV_BDF, context);
  SUNMatrix A = SUNDenseMatrix(n, n, context);
  SUNLinearSolver solver = SUNLinSol_Dense(y, A, context);
  ode::JumpSides sides;
  Callables callables{
      [&f, &sides](double t, const Vector& x, Vector& dxdt) { f(sides.at(t), x, dxdt); }, nullptr};
  if (jac) {
    callables.jac = [&jac, &sides](double t, const Vector& x, Matrix& J) {
      jac(sides.at(t), x, J);
    };
  }
  run.ok = CVodeInit(memory, rhsCallback, times.front(), y) == CV_SUCCESS &&
           CVodeSStolerances(memory, relTol, absTol) == CV_SUCCESS &&
           CVodeSetUserData(memory, &callables) == CV_SUCCESS &&
           CVodeSetLinearSolver(memory, solver, A) == CV_SUCCESS &&
           (!jac || CVodeSetJacFn(memory, jacobianCallback) == CV_SUCCESS) &&
           CVodeSetMaxNumSteps(memory, 10'000'000) == CV_SUCCESS &&
           (maxStep <= 0 || CVodeSetMaxStep(memory, maxStep) == CV_SUCCESS);
  for (std::size_t p = 0; run.ok && p + 1 < times.size(); ++p) {
    sides = {times[p], p + 2 < times.size() ? times[p + 1] : ode::JumpSides{}.ceiling};
    if (p > 0) run.ok = CVodeReInit(memory, times[p], y) == CV_SUCCESS;
    sunrealtype t = times[p];
    run.ok = run.ok && CVodeSetStopTime(memory, times[p + 1]) == CV_SUCCESS &&
             CVode(memory, times[p + 1], y, &t, CV_NORMAL) >= 0;
    run.ends.emplace_back(Eigen::Map<const Vector>(N_VGetArrayPointer_Serial(y), y0.size()));
    // The counts start again at each CVodeReInit.
    long steps = 0, failed = 0, rhs = 0, lsRhs = 0, jacobians = 0, setups = 0;
    CVodeGetNumSteps(memory, &steps);
    CVodeGetNumErrTestFails(memory, &failed);
    CVodeGetNumRhsEvals(memory, &rhs);
    CVodeGetNumLinRhsEvals(memory, &lsRhs);
    CVodeGetNumJacEvals(memory, &jacobians);
    CVodeGetNumLinSolvSetups(memory, &setups);
    run.steps += steps;
    run.failed += failed;
    run.evaluations += rhs + lsRhs;
    run.jacobians += jacobians;
    run.factorisations += setups;
  }
  run.y = Eigen::Map<const Vector>(N_VGetArrayPointer_Serial(y), y0.size());
  CVodeFree(&memory);
  SUNLinSolFree(solver);
  SUNMatDestroy(A);
  N_VDestroy(y);
  SUNContext_Free(&context);
  return run;
}

void report(benchmark::State& state, const CvodeRun& r, double error) {
  if (!r.ok) state.SkipWithError("CVODE failed");
  state.counters["steps"] = double(r.steps);
  state.counters["failed"] = double(r.failed);
  state.counters["evaluations"] = double(r.evaluations);
  state.counters["jacobians"] = double(r.jacobians);
  state.counters["factorisations"] = double(r.factorisations);
  state.counters["error"] = error;
}

double relTolOf(const benchmark::State& state) { return std::pow(10.0, -double(state.range(0))); }

// As vanDerPol1000 in ndf_bench.cc: AbsTol = 1e-3 RelTol, max absolute error at 3000.
void cvodeVanDerPol1000(benchmark::State& state) {
  const problems::VanDerPol problem{1000};
  const Rhs f = [&problem](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); };
  const double relTol = relTolOf(state);
  CvodeRun r;
  for (auto _ : state)
    r = runCvode(f, {0, 3000}, problems::VanDerPol::initial(), relTol, 1e-3 * relTol);
  const Vector reference = problems::VanDerPol::stiffAt3000();
  report(state, r, (r.y - reference).cwiseAbs().maxCoeff());
}

// As robertson/to40 in ndf_bench.cc: AbsTol = 1e-6 RelTol, error in the weighted max norm.
void cvodeRobertson40(benchmark::State& state) {
  const double relTol = relTolOf(state);
  const double absTol = 1e-6 * relTol;
  CvodeRun r;
  for (auto _ : state) {
    r = runCvode(problems::Robertson::rhs, {0, 40}, problems::Robertson::initial(), relTol, absTol);
  }
  const Vector exact = problems::Robertson::at40();
  double error = 0;
  for (Eigen::Index i = 0; i < 3; ++i) {
    error = std::max(error,
                     std::abs(r.y[i] - exact[i]) / std::max(std::abs(exact[i]), absTol / relTol));
  }
  report(state, r, error);
}

// As BM_StandardWorkPrecision in job_bench.cc: parameter set A under 12 h light / 12 h dark
// for 240 h, MaxStep 24, AbsTol = 1e-3 RelTol; error: the largest of |diff| / max(1, |value|)
// over states 1 to 7 at the light switches against the SciPy DOP853 reference. With CVODE's
// difference quotients or the model's Jacobian.
void cvodeStandardJob(benchmark::State& bench, bool modelJacobian) {
  StandardModel model;
  RunState& state = model.state;
  const Vector& y0 = model.y0;
  std::vector<double> times{0};
  for (double b : modelBreakpoints(state)) {
    if (b > 0 && b < 240) times.push_back(b);
  }
  times.push_back(240);
  Model& bound = model.model;
  const Rhs f = [&bound](double t, const Vector& y, Vector& dydt) { equations(bound, t, y, dydt); };
  Jac jac;
  if (modelJacobian) {
    jac = [&bound](double t, const Vector& y, Matrix& dfdy) { jacobian(bound, t, y, dfdy); };
  }
  const double relTol = relTolOf(bench);
  CvodeRun r;
  for (auto _ : bench) {
    state.LD_idx.reset();
    r = runCvode(f, times, y0, relTol, 1e-3 * relTol, 24, jac);
  }
  double error = 0;
  for (const auto& [t, states] : standardReference()) {
    const auto at = std::find(times.begin(), times.end(), t);
    if (at == times.end()) {
      bench.SkipWithError("no piece ends at a light switch");
      return;
    }
    const Vector& y = at == times.begin() ? y0 : r.ends[std::size_t(at - times.begin()) - 1];
    for (std::size_t k = 0; k < states.size(); ++k) {
      const double v = states[k];
      error = std::max(error, std::abs(y[Eigen::Index(k)] - v) / std::max(1.0, std::abs(v)));
    }
  }
  report(bench, r, error);
}

// Arguments: -log10(RelTol).
BENCHMARK(cvodeVanDerPol1000)->DenseRange(3, 9, 2);
BENCHMARK(cvodeRobertson40)->DenseRange(3, 9, 2);
BENCHMARK_CAPTURE(cvodeStandardJob, differences, false)->DenseRange(3, 9, 2);
BENCHMARK_CAPTURE(cvodeStandardJob, model_jacobian, true)->DenseRange(3, 9, 2);

}  // namespace
}  // namespace zelquin
