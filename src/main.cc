// The program: turns argv into texts and hands them to the entry.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "entry/info_flags.h"
#include "entry/stop_signals.h"
#include "entry/zelquin.h"
#include "platform/cancellation.h"
#include "platform/file_system.h"
#include "platform/memory_budget.h"

int main(int argc, char** argv) {
  // First of all, so that a stop signal never meets the default action once the job has
  // begun: it asks the job to stop, and the job ends as the signal would once it has cleaned
  // up and reported. Static, as the handler may still run while the process exits.
  static zelquin::Cancellation stop;
  zelquin::installStopSignals(stop);
  // Under a file size limit (ulimit -f) the write that crosses it would kill the process with
  // SIGXFSZ, leaving a cut result and no message. Ignored, the write fails with "File too
  // large" and the job ends with its message like any other failed write.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // "--help" or "--version" alone: the one case that prints on standard output.
  if (const auto answer = zelquin::infoFlagAnswer(args)) {
    std::cout << *answer << std::flush;
    return std::cout ? zelquin::kExitOk : zelquin::kExitUncaught;
  }
  zelquin::DiskFileSystem files;
  // The job's memory account holds no more than the process's resource limits leave.
  const int status =
      zelquin::zelquinMain(args, files, std::cerr, &stop, zelquin::processMemoryLimit());
  if (status > zelquin::kExitStopped) zelquin::endAsSignal(status - zelquin::kExitStopped);
  return status;
}
