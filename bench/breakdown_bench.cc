// Jobs whose solution cannot go on, whole and in process, with the settings a host writes
// (RelTol 1e-6, AbsTol 1e-9, MaxStep 1, Refine 1, no memory setting: a run that went on in
// ever shorter steps would fill the default 2048 MB before it ended):
// - "back_to_minus_1": parameter set A from its state at lights-on, "m -1", integrated back
//   into the pole of state 1 near t = -0.3896;
// - "span_20_to_10": the spans (0, 20), (20, 10), (10, 24) of two state perturbations that
//   change nothing, "m 24": integrated back from 20 h, a state runs into its pole.
// Each job must end with a message that names the time reached (counter "reached", the
// last "t = " of the message); the label is the message's start.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace zelquin {
namespace {

MemoryFileSystem backwardJob(const std::string& solver, bool span20To10) {
  MemoryFileSystem files;
  files.files = {
      {"Settings.txt", "solver=" + solver + "\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n"},
      {"Params.txt", exampleJobFile("Params.txt")},
      {"States.txt", exampleJobFile("States.txt")},
      {"LD.txt", lightDark(48)},
      {"m.ops", "1 2 3 4 5 6 7 22 26\n"}};
  if (span20To10) files.files["m.stpt"] = "1 20 0 p\n1 10 0 p\n";
  return files;
}

void BM_Breakdown(benchmark::State& bench, const std::string& solver, bool span20To10) {
  const std::vector<std::string> args{"m", span20To10 ? "24" : "-1"};
  const MemoryFileSystem files = backwardJob(solver, span20To10);
  std::string message;
  for (auto _ : bench) {
    MemoryFileSystem job = files;
    std::ostringstream err;
    zelquinMain(args, job, err);
    message = job.files.count("ReturnMsg.txt") ? job.files["ReturnMsg.txt"] : "";
  }
  const std::size_t at = message.rfind("t = ");
  if (at == std::string::npos) {
    bench.SkipWithError(("no time named: " + message).c_str());
    return;
  }
  bench.counters["reached"] = std::strtod(message.c_str() + at + 4, nullptr);
  bench.SetLabel(message.substr(0, 48));
}

// BM_Breakdown/back_to_minus_1/ode45, ... for the seven integrators.
const bool kRegistered = [] {
  for (const char* solver : {"ode45", "ode23", "ode113", "ode23s", "ode23t", "ode23tb", "ode15s"}) {
    for (const bool span20To10 : {false, true}) {
      const std::string name = std::string("BM_Breakdown/") +
                               (span20To10 ? "span_20_to_10/" : "back_to_minus_1/") + solver;
      benchmark::RegisterBenchmark(name.c_str(), BM_Breakdown, std::string(solver), span20To10)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace zelquin
