// Jobs with large perturbation files, in process: the example job (parameter set A, 12 h
// light / 12 h dark, ode45) over 240 h with n parameter windows or n state perturbations
// spread evenly over the run. Reading, integrating and writing are all timed; the cost
// should grow as n log n, not as n squared.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace zelquin {
namespace {

constexpr double kHours = 240;

// n windows, each of one parameter in turn, starting evenly over the run and each lasting
// two and a half spacings, so that up to three overlap; each scales its parameter by 1.001.
std::string parameterWindows(std::int64_t n) {
  std::ostringstream file;
  file.precision(17);
  const double spacing = kHours / double(n);
  for (std::int64_t k = 0; k < n; ++k) {
    const double on = spacing * double(k);
    file << 1 + k % 34 << ' ' << on << ' ' << on + 2.5 * spacing << " 1.001 f\n";
  }
  return file.str();
}

// n perturbations of one state in turn at times evenly spread inside the run, each scaling
// its state by 1.001.
std::string stateInstants(std::int64_t n) {
  std::ostringstream file;
  file.precision(17);
  for (std::int64_t k = 0; k < n; ++k) {
    file << 1 + k % 9 << ' ' << kHours * double(k + 1) / double(n + 1) << " 1.001 f\n";
  }
  return file.str();
}

// `perturbationFiles`: ".pmpt", ".stpt" or both, each with n records.
void BM_PerturbedJob(benchmark::State& bench, const std::vector<std::string>& perturbationFiles) {
  const std::int64_t n = bench.range(0);
  MemoryFileSystem job;
  job.files = {
      {"Settings.txt", exampleJobFile("Settings.txt")},
      {"Params.txt", exampleJobFile("Params.txt")},
      {"States.txt", exampleJobFile("States.txt")},
      {"LD.txt", lightDark(static_cast<int>(kHours))},
      {"m.ops", "1 2 3 4 5 6 7 22 26\n"},
  };
  for (const std::string& suffix : perturbationFiles) {
    job.files["m" + suffix] = suffix == ".pmpt" ? parameterWindows(n) : stateInstants(n);
  }
  runJobs(bench, job);
}
BENCHMARK_CAPTURE(BM_PerturbedJob, parameterWindows, std::vector<std::string>{".pmpt"})
    ->Arg(1000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PerturbedJob, stateInstants, std::vector<std::string>{".stpt"})
    ->Arg(1000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
// Both at once: every span of the state perturbations meets only its own few windows.
BENCHMARK_CAPTURE(BM_PerturbedJob, both, std::vector<std::string>{".pmpt", ".stpt"})
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin
