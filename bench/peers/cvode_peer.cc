// A SUNDIALS CVODE program for the standard job, the second whole-process peer:
// peer_cvode modelname tmax in the job's directory writes "Time.txt", "Data.txt" and
// "LD.txt" with one row per internal step. CVODE's BDF (orders 1 to 5) with Newton, its
// dense solver and difference-quotient Jacobian, RelTol and AbsTol of the job, MaxStep, and
// a stop at tmax; as a user would call it, in one-step mode, over the light switches.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "peer_job.h"

namespace {

struct UserData {
  peer::Model* f;
};

int rhs(sunrealtype t, N_Vector y, N_Vector ydot, void* data) {
  (*static_cast<UserData*>(data)->f)(t, N_VGetArrayPointer_Serial(y),
                                     N_VGetArrayPointer_Serial(ydot));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) peer::fail("usage: peer_cvode modelname tmax");
  const peer::Job job = peer::readJob(argv[1], argv[2]);
  peer::Model f{job};
  peer::Rows rows;
  UserData data{&f};

  SUNContext context = nullptr;
  if (SUNContext_Create(nullptr, &context) != 0) peer::fail("no SUNDIALS context");
  N_Vector y = N_VNew_Serial(peer::kStates, context);
  double* values = N_VGetArrayPointer_Serial(y);
  for (std::size_t k = 0; k < peer::kStates; ++k) values[k] = job.y0[k];
  void* memory = CVodeCreate(CV_BDF, context);
  SUNMatrix A = SUNDenseMatrix(peer::kStates, peer::kStates, context);
  SUNLinearSolver solver = SUNLinSol_Dense(y, A, context);
  const bool ok = CVodeInit(memory, rhs, 0.0, y) == CV_SUCCESS &&
                  CVodeSStolerances(memory, job.relTol, job.absTol) == CV_SUCCESS &&
                  CVodeSetUserData(memory, &data) == CV_SUCCESS &&
                  CVodeSetLinearSolver(memory, solver, A) == CV_SUCCESS &&
                  CVodeSetMaxNumSteps(memory, 100'000'000) == CV_SUCCESS &&
                  (job.maxStep <= 0 || CVodeSetMaxStep(memory, job.maxStep) == CV_SUCCESS) &&
                  CVodeSetStopTime(memory, job.tmax) == CV_SUCCESS;
  if (!ok) peer::fail("CVODE refused the settings");

  // The light of the row at t is the light at t (CVODE's last evaluation may lie elsewhere).
  peer::State dydt{};
  f(0.0, values, dydt.data());
  rows.add(job, 0.0, values, f.L);
  sunrealtype t = 0;
  while (t < job.tmax) {
    if (CVode(memory, job.tmax, y, &t, CV_ONE_STEP) < 0) peer::fail("CVODE failed");
    f(t, values, dydt.data());
    rows.add(job, t, values, f.L);
  }
  rows.write();

  CVodeFree(&memory);
  SUNLinSolFree(solver);
  SUNMatDestroy(A);
  N_VDestroy(y);
  SUNContext_Free(&context);
  return 0;
}
