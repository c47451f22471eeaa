// A plain compiled Dormand-Prince 5(4) program for the standard job, the peer that the
// program is timed against as a whole process: peer_dp modelname tmax in the job's
// directory writes "Time.txt", "Data.txt" and "LD.txt" with one row per accepted step.
// The textbook method with the first-same-as-last stage, a mixed error norm (the largest
// |e_i| / (AbsTol + RelTol max(|y_i|, |y_new,i|))), the usual step-size rule (safety 0.9,
// factors from 0.2 to 5) and MaxStep; it steps over the light switches like any smooth
// point, leaving them to its error control.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "peer_job.h"

namespace {

using peer::kStates;
using peer::State;

// The Dormand-Prince coefficients.
constexpr double c2 = 1.0 / 5, c3 = 3.0 / 10, c4 = 4.0 / 5, c5 = 8.0 / 9;
constexpr double a21 = 1.0 / 5;
constexpr double a31 = 3.0 / 40, a32 = 9.0 / 40;
constexpr double a41 = 44.0 / 45, a42 = -56.0 / 15, a43 = 32.0 / 9;
constexpr double a51 = 19372.0 / 6561, a52 = -25360.0 / 2187, a53 = 64448.0 / 6561,
                 a54 = -212.0 / 729;
constexpr double a61 = 9017.0 / 3168, a62 = -355.0 / 33, a63 = 46732.0 / 5247, a64 = 49.0 / 176,
                 a65 = -5103.0 / 18656;
constexpr double b1 = 35.0 / 384, b3 = 500.0 / 1113, b4 = 125.0 / 192, b5 = -2187.0 / 6784,
                 b6 = 11.0 / 84;
// Fifth- minus fourth-order weights.
constexpr double e1 = 71.0 / 57600, e3 = -71.0 / 16695, e4 = 71.0 / 1920, e5 = -17253.0 / 339200,
                 e6 = 22.0 / 525, e7 = -1.0 / 40;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) peer::fail("usage: peer_dp modelname tmax");
  const peer::Job job = peer::readJob(argv[1], argv[2]);
  peer::Model f{job};
  peer::Rows rows;

  const double tmax = job.tmax;
  const double hmax = job.maxStep > 0 ? job.maxStep : tmax / 10;
  State y = job.y0, k1, k2, k3, k4, k5, k6, k7, yNew, stage;
  double t = 0;
  f(t, y.data(), k1.data());
  rows.add(job, t, y.data(), f.L);

  // The first step from the sizes of y and f (as Hairer, Norsett and Wanner start).
  double d0 = 0, d1 = 0;
  for (std::size_t i = 0; i < kStates; ++i) {
    const double scale = job.absTol + job.relTol * std::abs(y[i]);
    d0 = std::max(d0, std::abs(y[i]) / scale);
    d1 = std::max(d1, std::abs(k1[i]) / scale);
  }
  double h = std::min(hmax, d0 < 1e-5 || d1 < 1e-5 ? 1e-6 : 0.01 * d0 / d1);

  while (t < tmax) {
    if (t + h > tmax) h = tmax - t;
    for (std::size_t i = 0; i < kStates; ++i) stage[i] = y[i] + h * a21 * k1[i];
    f(t + c2 * h, stage.data(), k2.data());
    for (std::size_t i = 0; i < kStates; ++i) stage[i] = y[i] + h * (a31 * k1[i] + a32 * k2[i]);
    f(t + c3 * h, stage.data(), k3.data());
    for (std::size_t i = 0; i < kStates; ++i) {
      stage[i] = y[i] + h * (a41 * k1[i] + a42 * k2[i] + a43 * k3[i]);
    }
    f(t + c4 * h, stage.data(), k4.data());
    for (std::size_t i = 0; i < kStates; ++i) {
      stage[i] = y[i] + h * (a51 * k1[i] + a52 * k2[i] + a53 * k3[i] + a54 * k4[i]);
    }
    f(t + c5 * h, stage.data(), k5.data());
    for (std::size_t i = 0; i < kStates; ++i) {
      stage[i] = y[i] + h * (a61 * k1[i] + a62 * k2[i] + a63 * k3[i] + a64 * k4[i] + a65 * k5[i]);
    }
    f(t + h, stage.data(), k6.data());
    for (std::size_t i = 0; i < kStates; ++i) {
      yNew[i] = y[i] + h * (b1 * k1[i] + b3 * k3[i] + b4 * k4[i] + b5 * k5[i] + b6 * k6[i]);
    }
    f(t + h, yNew.data(), k7.data());
    double err = 0;
    for (std::size_t i = 0; i < kStates; ++i) {
      const double e =
          h * (e1 * k1[i] + e3 * k3[i] + e4 * k4[i] + e5 * k5[i] + e6 * k6[i] + e7 * k7[i]);
      const double scale = job.absTol + job.relTol * std::max(std::abs(y[i]), std::abs(yNew[i]));
      err = std::max(err, std::abs(e) / scale);
    }
    const double factor = std::clamp(0.9 * std::pow(err, -0.2), 0.2, 5.0);
    if (err <= 1) {
      t = t + h >= tmax ? tmax : t + h;
      y = yNew;
      k1 = k7;
      // The last evaluation was at (t, y): its light is the row's.
      rows.add(job, t, y.data(), f.L);
    }
    h = std::min(hmax, h * factor);
  }
  rows.write();
  return 0;
}
