// The message of a stopped job: the signal, where the job was, and what it had replaced.
#include "entry/stop_message.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace zelquin {
namespace {

// Each row's setUp turns a fresh RunState and RunContext into what a job holds when the signal
// arrives, and stopMessage builds the whole text from those two and the signal number. The stage
// in run.progress chooses the middle of the text, and the lists in run.results choose its end.
TEST(StopMessageTest, SaysTheSignalWhereTheJobWasAndWhatItReplaced) {
  struct Case {
    int signal;
    std::function<void(RunState&, RunContext&)> setUp;
    std::string message;
  };
  const Case cases[] = {
      {SIGTERM, [](RunState&, RunContext&) {},
       "Stopped by SIGTERM while the inputs were read, before the run began. No result file "
       "was replaced."},
      {SIGINT,
       [](RunState& s, RunContext& run) {
         run.progress = {JobStage::kIntegrating, 0, 240};
         // Each row is written at index storedRows(), so the times follow one another. The message
         // must take the last one stored, 12.4783, whatever size the table was made with.
         s.TIME_POINTS = Table(500, 1);
         for (const double t : {0.0, 0.5, 12.4783}) {
           s.TIME_POINTS.setRow(s.TIME_POINTS.storedRows(), std::vector<double>{t});
         }
       },
       "Stopped by SIGINT at t = 12.4783 h of the run from 0 to 240 h. No result file was "
       "replaced."},
      // Before the first row the time reached is the start.
      {SIGHUP,
       [](RunState&, RunContext& run) {
         // The end lies below the start here, and both are printed as given, without being
         // swapped.
         run.progress = {JobStage::kIntegrating, 20, 10};
       },
       "Stopped by SIGHUP at t = 20 h of the run from 20 to 10 h. No result file was replaced."},
      {SIGXCPU,
       [](RunState&, RunContext& run) {
         run.progress = {JobStage::kSearching, 0, 24};
         run.results.seedKept = {"Time.txt", "Data.txt"};
       },
       "Stopped by SIGXCPU during the limit-cycle search over the seed's range from 0 to 24 h. "
       "No result file was replaced; \"Time.txt\" and \"Data.txt\" still hold the seed."},
      {SIGTERM,
       [](RunState&, RunContext& run) {
         // In the writing stage the end value, 33.12, is reported as the time at which the run was
         // complete.
         run.progress = {JobStage::kWriting, 0, 33.12};
         run.results.replaced = {"Time.txt"};
       },
       "Stopped by SIGTERM while the results were written, the run complete at t = 33.12 h. "
       "This run had replaced \"Time.txt\"; the other result names hold what they held "
       "before."},
      {SIGUSR1,
       [](RunState&, RunContext& run) {
         // Three names check the joining: a comma after the first and "and" before the last. The
         // expected text takes the signal's number from the macro because it differs between
         // platforms.
         run.progress = {JobStage::kWriting, 0, 48};
         run.results.replaced = {"Time.txt", "Data.txt", "LD.txt"};
       },
       "Stopped by signal " + std::to_string(SIGUSR1) +
           " while the results were written, the run complete at t = 48 h. This run had "
           "replaced \"Time.txt\", \"Data.txt\" and \"LD.txt\"; the other result names hold "
           "what they held before."},
  };
  for (const Case& c : cases) {
    RunState state;
    RunContext context;
    c.setUp(state, context);
    EXPECT_EQ(stopMessage(state, context, c.signal), c.message);
  }
}

}  // namespace
}  // namespace zelquin
