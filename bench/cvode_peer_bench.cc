// SUNDIALS CVODE's BDF (orders 1 to 5, Newton with its dense direct solver and difference
// quotient Jacobian) as a peer of ode15s, on the same problems and tolerances as
// ndf_bench.cc: Van der Pol (mu = 1000) over [0, 3000] and Robertson to t = 40. Built only
// when CMake finds SUNDIALS. CVODE measures errors in the RMS norm of e_i / (RelTol |y_i| +
// AbsTol), ode15s in the maximum norm of e_i / max(RelTol |y_i|, AbsTol), so at the same
// tolerances the two aim at errors of about the same size.
#include <benchmark/benchmark.h>
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/types.h"
#include "problems/robertson.h"
#include "problems/van_der_pol.h"

namespace zelquin {
namespace {

using Rhs = std::function<void(double, const Vector&, Vector&)>;

int rhsCallback(sunrealtype t, N_Vector y, N_Vector ydot, void* data) {
  const Rhs& f = *static_cast<const Rhs*>(data);
  const auto n = Eigen::Index(N_VGetLength_Serial(y));
  const Vector in = Eigen::Map<const Vector>(N_VGetArrayPointer_Serial(y), n);
  Vector out(n);
  f(t, in, out);
  Eigen::Map<Vector>(N_VGetArrayPointer_Serial(ydot), n) = out;
  return 0;
}

struct CvodeRun {
  Vector y;
  long steps = 0, failed = 0, evaluations = 0, jacobians = 0, factorisations = 0;
  bool ok = false;
};

CvodeRun runCvode(const Rhs& f, double t0, double tf, const Vector& y0, double relTol,
                  double absTol) {
  CvodeRun run;
  SUNContext context = nullptr;
  if (SUNContext_Create(nullptr, &context) != 0) return run;
  const auto n = sunindextype(y0.size());
  N_Vector y = N_VNew_Serial(n, context);
  Eigen::Map<Vector>(N_VGetArrayPointer_Serial(y), y0.size()) = y0;
  void* memory = CVodeCreate(CV_BDF, context);
  SUNMatrix A = SUNDenseMatrix(n, n, context);
  SUNLinearSolver solver = SUNLinSol_Dense(y, A, context);
  sunrealtype t = t0;
  run.ok = CVodeInit(memory, rhsCallback, t0, y) == CV_SUCCESS &&
           CVodeSStolerances(memory, relTol, absTol) == CV_SUCCESS &&
           CVodeSetUserData(memory, const_cast<Rhs*>(&f)) == CV_SUCCESS &&
           CVodeSetLinearSolver(memory, solver, A) == CV_SUCCESS &&
           CVodeSetMaxNumSteps(memory, 10'000'000) == CV_SUCCESS &&
           CVodeSetStopTime(memory, tf) == CV_SUCCESS && CVode(memory, tf, y, &t, CV_NORMAL) >= 0;
  run.y = Eigen::Map<const Vector>(N_VGetArrayPointer_Serial(y), y0.size());
  long rhs = 0, lsRhs = 0;
  CVodeGetNumSteps(memory, &run.steps);
  CVodeGetNumErrTestFails(memory, &run.failed);
  CVodeGetNumRhsEvals(memory, &rhs);
  CVodeGetNumLinRhsEvals(memory, &lsRhs);
  CVodeGetNumJacEvals(memory, &run.jacobians);
  CVodeGetNumLinSolvSetups(memory, &run.factorisations);
  run.evaluations = rhs + lsRhs;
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
    r = runCvode(f, 0, 3000, problems::VanDerPol::initial(), relTol, 1e-3 * relTol);
  Vector reference(2);
  reference << -1.5106069367, 1.178380001e-3;
  report(state, r, (r.y - reference).cwiseAbs().maxCoeff());
}

// As robertson/to40 in ndf_bench.cc: AbsTol = 1e-6 RelTol, error in the weighted max norm.
void cvodeRobertson40(benchmark::State& state) {
  const double relTol = relTolOf(state);
  const double absTol = 1e-6 * relTol;
  CvodeRun r;
  for (auto _ : state) {
    r = runCvode(problems::Robertson::rhs, 0, 40, problems::Robertson::initial(), relTol, absTol);
  }
  const Vector exact = problems::Robertson::at40();
  double error = 0;
  for (Eigen::Index i = 0; i < 3; ++i) {
    error = std::max(error,
                     std::abs(r.y[i] - exact[i]) / std::max(std::abs(exact[i]), absTol / relTol));
  }
  report(state, r, error);
}

// Arguments: -log10(RelTol).
BENCHMARK(cvodeVanDerPol1000)->DenseRange(3, 9, 2);
BENCHMARK(cvodeRobertson40)->DenseRange(3, 9, 2);

}  // namespace
}  // namespace zelquin
