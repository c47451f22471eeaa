// The program: turns argv into texts and hands them to the entry.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "entry/info_flags.h"
#include "entry/zelquin.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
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
  return zelquin::zelquinMain(args, files, std::cerr);
}
