// Jobs of the built program whose solution cannot go on: parameter set A integrated
// backward runs into a pole of the model, where the derivative of a state is not finite and
// the solution ends. Every integrator ends the run there, with a message that names the
// time reached, instead of going on in steps that hop across the pole until the memory
// limit stops it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "e2e_support.h"

namespace zelquin::e2e {
namespace {

const char* const kSolvers[] = {"ode45",  "ode23",   "ode113", "ode23s",
                                "ode23t", "ode23tb", "ode15s"};

// The first number that is not in a comment line of tests/fixtures/breakdown_reference.txt:
// where SciPy's integrations of the job stop, y(1) at its pole.
double referenceBreakdown() {
  std::ifstream in(kFixtures / "breakdown_reference.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') return std::strtod(line.c_str(), nullptr);
  }
  throw std::runtime_error("no breakdown time in the fixture");
}

// The time the message names last: the time reached.
double lastTimeNamed(const std::string& message) {
  const std::size_t at = message.rfind("t = ");
  return at == std::string::npos ? std::numeric_limits<double>::quiet_NaN()
                                 : std::strtod(message.c_str() + at + 4, nullptr);
}

// The standard job without its perturbations, for `solver`, under a memory limit that
// would end a run creeping on in tiny steps within a second.
Files backwardJob(const std::string& solver) {
  Files job = standardJob();
  job.erase(kModel + ".pmpt");
  job.erase(kModel + ".stpt");
  job["Settings.txt"] =
      "maxStep=1\nrelt=1e-6\nabst=1e-9\nrefine=1\nsolver=" + solver + "\nmaxMemoryMB=64\n";
  return job;
}

const std::string kPolePassed = "The solution passes a pole of the model ";

// From lights-on backward: y(1) reaches -P(6) near t = -0.3896. The explicit solvers and
// ode23s hop across the pole in steps far above the smallest allowed, which the others'
// corrector iterations cannot follow; each run names a time near the reference breakdown
// (the solvers' own tolerance of 1e-6 puts them within 2e-5 h of it; 1e-4 h tells the
// breakdown from any other time of the span).
TEST(BreakdownTest, ABackwardRunIntoAPoleEndsThereUnderEveryIntegrator) {
  const double breakdown = referenceBreakdown();
  for (const char* solver : kSolvers) {
    SCOPED_TRACE(solver);
    JobDirectory dir;
    dir.put(backwardJob(solver));
    const Outcome outcome = dir.run({kModel, "-1"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::string message = dir.file("ReturnMsg.txt").value_or("(no ReturnMsg.txt)");
    EXPECT_NEAR(lastTimeNamed(message), breakdown, 1e-4) << message;
    EXPECT_EQ(message.find("memory limit"), std::string::npos) << message;
    const std::string name = solver;
    if (name == "ode45" || name == "ode23" || name == "ode23s") {
      EXPECT_EQ(message.rfind(kPolePassed, 0), 0U) << message;
      EXPECT_NE(message.find("P(5)*y(1)/(P(6) + y(1)), a term of the derivative of state 1"),
                std::string::npos)
          << message;
    }
    EXPECT_FALSE(dir.file("Time.txt"));
  }
}

// The spans (0, 20), (20, 10), (10, 24): integrated back from 20, the solution of the state
// the first span reached breaks down before 10, where a state runs into a pole.
TEST(BreakdownTest, ABackwardSpanThatBreaksDownEndsTheRunWithinIt) {
  for (const char* solver : kSolvers) {
    SCOPED_TRACE(solver);
    Files job = backwardJob(solver);
    job[kModel + ".stpt"] = "1 20 0 p\n1 10 0 p\n";
    JobDirectory dir;
    dir.put(job);
    const Outcome outcome = dir.run({kModel, "24"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::string message = dir.file("ReturnMsg.txt").value_or("(no ReturnMsg.txt)");
    const double reached = lastTimeNamed(message);
    EXPECT_GT(reached, 10) << message;
    EXPECT_LT(reached, 20) << message;
    EXPECT_EQ(message.find("memory limit"), std::string::npos) << message;
    const std::string name = solver;
    if (name == "ode45" || name == "ode23" || name == "ode113") {
      EXPECT_EQ(message.rfind(kPolePassed, 0), 0U) << message;
    }
    EXPECT_FALSE(dir.file("Time.txt"));
  }
}

}  // namespace
}  // namespace zelquin::e2e
