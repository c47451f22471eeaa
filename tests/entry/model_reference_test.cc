// Whole runs of the built program against independent references: three model jobs, each
// with ode45, ode23, ode113, ode23s, ode23t, ode23tb and ode15s, compared at time 0, at every
// light transition, parameter window edge and state perturbation time, and at the end with
// the SciPy solutions in
// tests/fixtures/model_reference_<job>.txt (made by tests/fixtures/make_model_job_reference.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.h"

namespace zelquin {
namespace {

namespace fs = std::filesystem;

struct Job {
  const char* name;  // folder under model_jobs/ and suffix of the reference file
  const char* tmax;
};

// Parameter set A under 12:12 light; set D under 12:12 with a parameter window and state
// perturbations of the three kinds (one clamped at 0); set A free-running in the dark.
constexpr Job kJobs[] = {
    {"entrained_a", "240"},
    {"perturbed_d", "240"},
    {"free_run_a", "72"},
};

// How far a printed value may lie from the reference:
//   |printed - reference| <= |printed - ours| + |ours - exact| + |exact - reference|
// - printed - ours: "%f" rounds to six decimals, at most half a unit of the last one
//   (reading the text back adds an ulp of values below 100, far less).
// - exact - reference: the reference's own check (DOP853 at two tolerances, and Radau)
//   agrees to 5e-12 on every job; we allow 1e-10.
// - ours - exact: the integrator's global error at its RelTol/AbsTol, bounded relative to
//   max(1, |value|). SciPy's RK45 and RK23, the same Dormand-Prince and Bogacki-Shampine
//   pairs, and VODE's variable-order Adams method, run on the same pieces at the same
//   tolerances, reach at most 3.3e-10 (RK45), 1.1e-7 (RK23) and 6.7e-9 (Adams) in that
//   measure over the three jobs (the "# peer" lines of the fixtures). Our step control
//   bounds every component's local error by max(RelTol |y|, AbsTol), the peers' bound an
//   RMS over the nine components of AbsTol + RelTol |y|; the methods are the same (for
//   Adams, the same family with another order and step policy), the norms and step
//   policies differ, which moves the global error by a small factor. We allow ten times the
//   peer's error: 5e-9 for ode45, 2e-6 for ode23, 7e-8 for ode113.
//   ode23s, a Rosenbrock pair of order 2, has no peer of its own kind; SciPy's BDF is the
//   nearest: like ode23s it advances with the solution whose error it estimates (no local
//   extrapolation, unlike RK45, RK23 and Radau, whose errors lie far below their
//   tolerances), so both global errors are sums of tolerance-sized local errors. Its largest
//   error at 1e-8/1e-10 over the three jobs is 2.8e-6 (perturbed_d); ten times that, 3e-5.
//   (ode23s itself reaches 1e-5 there, in nine times BDF's steps.)
//   ode15s's peer is SciPy's BDF, the same variable-order backward-difference scheme
//   (without the NDFs' kappa, whose error constants are smaller), at most 5.6e-8 at
//   1e-10/1e-12: 6e-7.
//   ode23t and ode23tb (the trapezoidal rule and TR-BDF2, order 2, likewise without local
//   extrapolation) take the same peer and allowance, 3e-5; they reach 1.3e-5 and 1e-5
//   (entrained_a).
// For ode45 the whole allowance stays below 7e-7 for every value of these jobs (the largest
// is 39), so a fault of a unit in the sixth decimal shows.
constexpr double kPrintRounding = 0.5e-6 + 1e-13;
constexpr double kReferenceError = 1e-10;

struct Integrator {
  const char* solver;
  const char* relt;  // the same tolerances as the peers of make_model_job_reference.py
  const char* abst;
  double globalError;  // allowed |ours - exact| / max(1, |value|), derived above
};

constexpr Integrator kIntegrators[] = {
    {"ode45", "1e-10", "1e-12", 5e-9},  {"ode23", "1e-8", "1e-10", 2e-6},
    {"ode113", "1e-10", "1e-12", 7e-8}, {"ode23s", "1e-8", "1e-10", 3e-5},
    {"ode15s", "1e-10", "1e-12", 6e-7}, {"ode23t", "1e-8", "1e-10", 3e-5},
    {"ode23tb", "1e-8", "1e-10", 3e-5},
};

void PrintTo(const Job& job, std::ostream* out) {
  *out << job.name << " over " << job.tmax << " h";
}
void PrintTo(const Integrator& integrator, std::ostream* out) {
  *out << integrator.solver << " at RelTol " << integrator.relt << ", AbsTol " << integrator.abst;
}

// The reference of one job: times and, per time, the outputs in the order of m.ops.
struct Reference {
  std::vector<double> times;
  std::vector<std::vector<double>> rows;
};

Reference readReference(const std::string& job) {
  std::istringstream in(e2e::readBytes(e2e::kFixtures / ("model_reference_" + job + ".txt")));
  Reference reference;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<double> values = e2e::numbersOf(line);
    reference.times.push_back(values.front());
    reference.rows.emplace_back(values.begin() + 1, values.end());
  }
  return reference;
}

// The job's input files as stored, with the settings of `integrator` in place of its own.
e2e::Files jobFiles(const std::string& job, const Integrator& integrator) {
  e2e::Files files;
  for (const auto& entry : fs::directory_iterator(e2e::kFixtures / "model_jobs" / job)) {
    files[entry.path().filename().string()] = e2e::readBytes(entry.path());
  }
  files["Settings.txt"] = std::string("solver=") + integrator.solver + "\nrelt=" + integrator.relt +
                          "\nabst=" + integrator.abst + "\nmaxStep=1\nrefine=1\n";
  return files;
}

// One value per line ("Time.txt") or one tab-ended row per line ("Data.txt").
std::vector<std::vector<double>> readTable(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(e2e::numbersOf(line));
  return rows;
}

class ModelReferenceTest : public ::testing::TestWithParam<std::tuple<Job, Integrator>> {};

TEST_P(ModelReferenceTest, RowsAtTransitionsMatchTheReference) {
  const auto& [job, integrator] = GetParam();
  const Reference reference = readReference(job.name);
  ASSERT_GE(reference.times.size(), 2u) << "fixture of " << job.name << " is unreadable";
  const e2e::Files inputs = jobFiles(job.name, integrator);
  const std::vector<double> codes = e2e::numbersOf(inputs.at("m.ops"));
  ASSERT_EQ(codes.size(), reference.rows.front().size());

  e2e::JobDirectory dir;
  dir.put(inputs);
  const e2e::Outcome outcome = dir.run({"m", job.tmax});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  ASSERT_FALSE(dir.file("ReturnMsg.txt").has_value()) << *dir.file("ReturnMsg.txt");
  const auto timeText = dir.file("Time.txt");
  const auto dataText = dir.file("Data.txt");
  ASSERT_TRUE(timeText && dataText);
  const std::vector<std::vector<double>> times = readTable(*timeText);
  const std::vector<std::vector<double>> data = readTable(*dataText);
  ASSERT_EQ(times.size(), data.size());
  ASSERT_GE(times.size(), reference.times.size());
  EXPECT_EQ(times.back().at(0), reference.times.back()) << "the last row is not at tmax";

  // Every reference time is a whole number of hours, so the row the solver ended there
  // prints as exactly that number. It is the first row that does: rows come in time order,
  // and the step before a jump or perturbation time is far longer than 1e-6 h. The steps
  // after one may be shorter (ode113 starts afresh there with a small step at tight
  // tolerances), so later rows may print as the same time. At a state perturbation time the
  // row ends the span before it, so it holds the state before the perturbation, as the
  // reference does.
  int mismatches = 0;
  std::ostringstream report;
  report << std::setprecision(10);
  for (std::size_t k = 0; k < reference.times.size(); ++k) {
    const double t = reference.times[k];
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (times[i].size() == 1 && std::abs(times[i][0] - t) < kPrintRounding) at.push_back(i);
    }
    if (at.empty()) {
      ADD_FAILURE() << "no row at t = " << t;
      continue;
    }
    const std::vector<double>& row = data[at.front()];
    ASSERT_EQ(row.size(), codes.size()) << "row at t = " << t;
    for (std::size_t c = 0; c < codes.size(); ++c) {
      const double expected = reference.rows[k][c];
      const double allowed = kPrintRounding + kReferenceError +
                             integrator.globalError * std::max(1.0, std::abs(expected));
      if (!(std::abs(row[c] - expected) <= allowed) && ++mismatches <= 12) {
        report << "\n  t = " << t << ", code " << codes[c] << ": " << row[c] << " vs " << expected
               << " (difference " << std::abs(row[c] - expected) << ", allowed " << allowed << ")";
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << report.str();
}

std::string caseName(const ::testing::TestParamInfo<ModelReferenceTest::ParamType>& param) {
  return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).solver;
}

INSTANTIATE_TEST_SUITE_P(Jobs, ModelReferenceTest,
                         ::testing::Combine(::testing::ValuesIn(kJobs),
                                            ::testing::ValuesIn(kIntegrators)),
                         caseName);

}  // namespace
}  // namespace zelquin
