// The model's cycles on an in-memory job: the inputs read into a run state of their own,
// the work done on it inside the failure guard.
#include "entry/in_process_cycles.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "engine/model_cycles.h"
#include "engine/seed_files.h"
#include "entry/run_driver.h"
#include "entry/run_state.h"
#include "entry/zelquin.h"
#include "platform/memory_file_system.h"
#include "platform/types.h"

namespace zelquin {
namespace {

// The shortest text of `value` that reads back as it, and a separator.
void appendNumber(std::string& text, double value, char separator) {
  // The shortest round-trip text of a double takes at most 24 characters, as in
  // -2.2250738585072014e-308, so 32 leave room to spare.
  char buffer[32];
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (written.ec != std::errc()) throw std::system_error(std::make_error_code(written.ec));
  // to_chars writes no terminating null, so the end pointer it returns is what bounds the text.
  text.append(buffer, written.ptr);
  text += separator;
}

// `work(state, context)` on a run state that holds the job's inputs, read as the run reads
// them.
template <class Value, class Work>
InProcessOutcome<Value> onJobModel(JobInputs& inputs, const Cancellation* cancellation,
                                   const Work& work) {
  InProcessOutcome<Value> outcome;
  // The outcome ends in one of three states: a value, a failure text, or neither with the stop's
  // signal. An ordinary failure comes back from failureOf as its message, while a Stopped that
  // passes through it is caught below.
  try {
    std::optional<std::string> failure = failureOf([&] {
      MemoryFileSystem files;
      // This empties the files of `inputs`; the callers below take their JobInputs by value, so
      // only their own copy is consumed.
      files.files = std::move(inputs.files);
      RunState state;
      RunContext context;
      context.cancellation = cancellation;
      readRunInputs(state, context, files, inputs.modelname, inputs.tmax);
      // One zero per output code, which has to follow the reading because OPREQUIRED gets its size
      // there.
      state.OUTPUT.assign(state.OPREQUIRED.size(), 0.0);
      outcome.value = work(state, context);
    });
    if (failure) {
      outcome.value.reset();
      outcome.failure = std::move(*failure);
    }
  } catch (const Stopped& stop) {
    outcome.value.reset();
    outcome.stoppedBy = stop.signal;
  }
  return outcome;
}

Vector vectorOf(const std::vector<double>& values) {
  // The Map only views the vector's storage; converting it to the returned Vector copies the
  // numbers, so the result does not depend on `values` staying alive.
  return Eigen::Map<const Vector>(values.data(), Eigen::Index(values.size()));
}

}  // namespace

void addSeedFiles(std::map<std::string, std::string>& files, const std::vector<double>& t,
                  const DenseTable& seed) {
  std::string times;
  for (const double value : t) appendNumber(times, value, '\n');
  std::string rows;
  for (std::size_t r = 0; r < seed.rows; ++r) {
    for (std::size_t c = 0; c < seed.cols; ++c) {
      // A tab follows each column but the last, which ends the line: a row of 0.5 and 1 becomes
      // "0.5\t1\n".
      appendNumber(rows, seed.values[r * seed.cols + c], c + 1 < seed.cols ? '\t' : '\n');
    }
  }
  // Entries already under these names are replaced. Both texts are complete by now, so a failure
  // while formatting leaves `files` as it was.
  files[kSeedTimesFile] = std::move(times);
  files[kSeedDataFile] = std::move(rows);
}

InProcessOutcome<bvp::FreeCycle> freeCycleInProcess(JobInputs inputs, const SeedTables& seed,
                                                    double period,
                                                    const bvp::FreeCycleOptions& options,
                                                    const Cancellation* cancellation) {
  return onJobModel<bvp::FreeCycle>(
      inputs, cancellation, [&](RunState& state, RunContext& context) {
        // The model's solvers take one column per time.
        Matrix y(Eigen::Index(seed.y.cols), Eigen::Index(seed.y.rows));
        for (std::size_t r = 0; r < seed.y.rows; ++r) {
          for (std::size_t c = 0; c < seed.y.cols; ++c) {
            // Transposes the row-major table: with nine columns, row 2, column 3 is values[21] and
            // goes to y(3, 2).
            y(Eigen::Index(c), Eigen::Index(r)) = seed.y.values[r * seed.y.cols + c];
          }
        }
        return freeCycleOfModel(state, context, seed.t, y, period, options);
      });
}

InProcessOutcome<ode::Floquet> floquetInProcess(JobInputs inputs, double t0, double period,
                                                const std::vector<double>& y0,
                                                const ode::FloquetOptions& options,
                                                const Cancellation* cancellation) {
  return onJobModel<ode::Floquet>(inputs, cancellation, [&](RunState& state, RunContext& context) {
    // The vector is built inside the guarded work, so running out of memory there is reported as
    // the outcome's failure.
    return floquetOfModel(state, context, t0, period, vectorOf(y0), options);
  });
}

InProcessOutcome<ModelPhaseResponse> phaseResponseInProcess(
    JobInputs inputs, double t0, double period, const std::vector<double>& y0,
    const ode::PhaseResponseOptions& options, const Cancellation* cancellation) {
  // The work may capture the arguments by reference because onJobModel calls it before returning
  // and does not keep it.
  return onJobModel<ModelPhaseResponse>(
      inputs, cancellation, [&](RunState& state, RunContext& context) {
        return phaseResponseOfModel(state, context, t0, period, vectorOf(y0), options);
      });
}

}  // namespace zelquin
