// The message of a stopped job, built from the run state and its context as the stop found
// them.
#include "entry/stop_message.h"

#include <array>
#include <csignal>
#include <string_view>

#include "platform/message_numbers.h"
#include "platform/quoted_text.h"
#include "solvers/ode_messages.h"

namespace zelquin {
namespace {

// Builds the one-paragraph message of a stopped job from what the run had recorded when the stop
// came. stopMessage joins the signal's name, a phrase for the stage reached, the result files
// already replaced and the seed files still in place. It only reads the run state and the context,
// so it must be called while both still hold the stopped run's values.
std::string hours(double t) { return significantText(t, 6) + " h"; }

// The time of the latest row the integration delivered (its start before the first).
double timeReached(const RunState& state, const RunContext& context) {
  // Counts the rows delivered, not the planned size the table was created with.
  const std::size_t rows = state.TIME_POINTS.storedRows();
  // The test for zero also keeps rows - 1 from wrapping around, as the count is unsigned.
  return rows == 0 ? context.progress.from : state.TIME_POINTS.at(rows - 1, 0);
}

std::string whereItStopped(const RunState& state, const RunContext& context) {
  const auto& progress = context.progress;
  switch (progress.stage) {
    // This is a fresh context's stage, when from and to are still 0, so no times are given.
    case JobStage::kReading:
      return "while the inputs were read, before the run began";
    case JobStage::kIntegrating:
      return "at t = " + hours(timeReached(state, context)) + " of the run from " +
             ode::messages::timeText(progress.from) + " to " +
             ode::messages::timeText(progress.to) + " h";
    case JobStage::kSearching:
      return "during the limit-cycle search over the seed's range from " +
             ode::messages::timeText(progress.from) + " to " +
             ode::messages::timeText(progress.to) + " h";
    case JobStage::kWriting:
      return "while the results were written, the run complete at t = " +
             ode::messages::timeText(progress.to) + " h";
  }
  // Each stage returns above; this gives the function a value after the switch.
  return "";
}

// "\"Time.txt\"", "\"Time.txt\" and \"Data.txt\"", "\"a\", \"b\" and \"c\"".
std::string listOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // With three names, k = 1 puts a comma and k = 2 puts "and"; a single name gets no separator.
    if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
    text += quote(names[k]);
  }
  return text;
}

}  // namespace

std::string signalName(int signal) {
  struct Named {
    int number;
    std::string_view name;
  };
  constexpr std::array kNames{Named{SIGTERM, "SIGTERM"}, Named{SIGINT, "SIGINT"},
                              Named{SIGHUP, "SIGHUP"}, Named{SIGXCPU, "SIGXCPU"}};
  for (const Named& named : kNames) {
    if (named.number == signal) return std::string(named.name);
  }
  // A signal outside the table is still reported, by its number.
  return "signal " + std::to_string(signal);
}

std::string stopMessage(const RunState& state, const RunContext& context, int signal) {
  std::string text =
      "Stopped by " + signalName(signal) + " " + whereItStopped(state, context) + ".";
  // From here on the text stays without its final period, so that the seed clause can follow after
  // a semicolon.
  const std::vector<std::string>& replaced = context.results.replaced;
  if (replaced.empty()) {
    text += " No result file was replaced";
  } else {
    text += " This run had replaced " + listOf(replaced) +
            "; the other result names hold what they held before";
  }
  const std::vector<std::string>& seed = context.results.seedKept;
  if (!seed.empty()) {
    text += "; " + listOf(seed) + (seed.size() == 1 ? " still holds" : " still hold") + " the seed";
  }
  return text + ".";
}

}  // namespace zelquin
