// Jobs with large perturbation files, in process: the example job (parameter set A, 12 h
// light / 12 h dark, ode45) over 240 h with n parameter windows or n state perturbations
// spread evenly over the run. Reading, integrating and writing are all timed; the cost
// should grow as n log n, not as n squared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "entry/zelquin.h"
#include "platform/memory_file_system.h"

namespace zelquin {
namespace {

constexpr double kHours = 240;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lightDark() {
  std::string schedule;
  for (int t = 0; t <= static_cast<int>(kHours); t += 12) {
    schedule += std::to_string(t) + (t % 24 == 0 ? " 1\n" : " 0\n");
  }
  return schedule;
}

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
  const std::string dir = std::string(ZELQUIN_SOURCE_DIR) + "/examples/job/";
  std::map<std::string, std::string> job = {
      {"Settings.txt", slurp(dir + "Settings.txt")},
      {"Params.txt", slurp(dir + "Params.txt")},
      {"States.txt", slurp(dir + "States.txt")},
      {"LD.txt", lightDark()},
      {"m.ops", "1 2 3 4 5 6 7 22 26\n"},
  };
  for (const std::string& suffix : perturbationFiles) {
    job["m" + suffix] = suffix == ".pmpt" ? parameterWindows(n) : stateInstants(n);
  }
  const std::vector<std::string> args{"m", "240"};
  std::size_t rows = 0;
  for (auto _ : bench) {
    MemoryFileSystem files;
    files.files = job;
    std::ostringstream err;
    zelquinMain(args, files, err);
    if (files.files.count("ReturnMsg.txt") != 0) {
      bench.SkipWithError(files.files["ReturnMsg.txt"].c_str());
      return;
    }
    const std::string& time = files.files["Time.txt"];
    rows = static_cast<std::size_t>(std::count(time.begin(), time.end(), '\n'));
  }
  bench.counters["rows"] = static_cast<double>(rows);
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
