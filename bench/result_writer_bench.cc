// Speed of the result files: the "%f" form alone, and a large run's tables written through
// the buffered writers into a file layer that drops the bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "entry/run_state.h"
#include "output/number_format.h"
#include "output/result_writer.h"
#include "platform/file_system.h"

namespace zelquin {
namespace {

// Counts the bytes handed over and keeps none, so that only our side is timed.
class DiscardingFileSystem final : public FileSystem {
 public:
  std::uint64_t bytes = 0;

  FileKind kind(const std::string&) override { return FileKind::kMissing; }
  std::string readText(const std::string&) override { return {}; }
  std::unique_ptr<OutputFile> create(const std::string&) override {
    return std::make_unique<File>(bytes);
  }
  void remove(const std::string&) override {}

 private:
  class File final : public OutputFile {
   public:
    explicit File(std::uint64_t& bytes) : bytes_(bytes) {}
    void write(std::string_view chunk) override { bytes_ += chunk.size(); }
    void close() override {}

   private:
    std::uint64_t& bytes_;
  };
};

// Values of the magnitudes results have: states from 1e-7 to 1e2.
std::vector<double> sampleValues(std::size_t count) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-7, 2);
  std::vector<double> values(count);
  for (double& v : values) v = std::pow(10.0, exponent(random));
  return values;
}

void BM_AppendFixed(benchmark::State& state) {
  const std::vector<double> values = sampleValues(4096);
  std::string out;
  out.reserve(values.size() * 24);
  for (auto _ : state) {
    out.clear();
    for (const double v : values) appendFixed(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_AppendFixed);

// A 2400 h run with twelve outputs: about 5000 stored rows of every table, with the rows
// of a longer plan left as zeros.
void BM_WriteResultFiles(benchmark::State& state) {
  constexpr std::size_t kRows = 5000;
  constexpr std::size_t kOutputs = 12;
  const std::vector<double> values = sampleValues(kRows * kOutputs);
  RunState run;
  run.TIME_POINTS = Table(kRows, 1);
  run.RESULTS = Table(kRows, kOutputs);
  run.HAS_LD = 1;
  run.LD_CYCLE = Table(kRows, 1);
  run.PETURBED_PARAMS = {5};
  run.PARAMETERS = Table(kRows, 1);
  for (std::size_t r = 0; r < kRows; ++r) {
    const double t = 0.48 * static_cast<double>(r);
    run.TIME_POINTS.setRow(r, std::vector<double>{t});
    run.RESULTS.setRow(r, std::span<const double>(values.data() + r * kOutputs, kOutputs));
    run.LD_CYCLE.setRow(r, std::vector<double>{static_cast<double>((r / 25) % 2)});
    run.PARAMETERS.setRow(r, std::vector<double>{0.669});
  }
  DiscardingFileSystem files;
  for (auto _ : state) {
    RunContext context;
    WriteResultFiles(run, context, files);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(files.bytes));
  state.counters["values"] = benchmark::Counter(static_cast<double>(kRows * (kOutputs + 3)),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteResultFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin
