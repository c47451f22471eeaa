// Helpers of the end-to-end tests: a fresh working directory per test, the standard job's
// input files, and a run of the built program in that directory.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/messages.h"

// Defined in a build under AddressSanitizer, whose shadow memory no address-space limit
// leaves room for.
#if defined(__SANITIZE_ADDRESS__)
#define ZELQUIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELQUIN_ADDRESS_SANITIZER 1
#endif
#endif

namespace zelquin::e2e {

// File name -> bytes: a working directory's contents, or files to put there.
using Files = std::map<std::string, std::string>;

// A directory made for one test and removed with everything in it afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelquin-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// How a run of the program ended. A run killed by a signal (a sanitizer abort, the time
// limit, a file size limit) has no exit status but the signal's number.
struct Outcome {
  std::optional<int> exitStatus;
  std::optional<int> signal;
  std::string out;
  std::string err;
};

// What the run of the program is allowed: the time after which it is killed (SIGALRM), so
// that a run that hangs fails its test instead of stalling the suite, a file size limit (as
// ulimit -f sets it) and a data-segment limit (as ulimit -d sets it) in bytes.
struct RunLimits {
  unsigned seconds = 30;
  std::optional<rlim_t> fileSizeBytes;
  std::optional<rlim_t> dataSegmentBytes = std::nullopt;
};

// How else the program is started: under a CPU time limit (ulimit -t: SIGXCPU at the soft
// limit, SIGKILL at the hard one), and with signals ignored (as nohup starts it). Core files
// are never written.
struct StartOptions {
  std::optional<rlimit> cpuSeconds;
  std::vector<int> ignored;
};

// What Files records for a name that is not a regular file: its bytes are never read (a
// pipe would stall the reading).
inline const std::string kPipe = "(a pipe)";
inline const std::string kDirectory = "(a directory)";

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The numbers of `text`, up to the first word that is not one.
inline std::vector<double> numbersOf(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream in(text);
  for (double v; in >> v;) numbers.push_back(v);
  return numbers;
}

// The tests' stored inputs and references.
inline const std::filesystem::path kFixtures =
    std::filesystem::path(ZELQUIN_SOURCE_DIR) / "tests" / "fixtures";

// A job's working directory (nothing else lives in it: the program's console output is
// captured beside it) and the runs of the program there.
class JobDirectory {
 public:
  JobDirectory() : work_(root_.path() / "work") { std::filesystem::create_directory(work_); }

  // Writes the files; the bytes kPipe and kDirectory make a named pipe and a directory.
  void put(const Files& files) const {
    for (const auto& [name, bytes] : files) {
      if (bytes == kPipe) {
        if (::mkfifo((work_ / name).c_str(), 0644) != 0) {
          throw std::system_error(errno, std::generic_category(), "mkfifo " + name);
        }
      } else if (bytes == kDirectory) {
        std::filesystem::create_directory(work_ / name);
      } else {
        std::ofstream(work_ / name, std::ios::binary) << bytes;
      }
    }
  }
  // Every file the directory holds; pipes and directories as kPipe and kDirectory.
  Files contents() const {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_fifo()) {
        files[name] = kPipe;
      } else if (entry.is_directory()) {
        files[name] = kDirectory;
      } else {
        files[name] = readBytes(entry.path());
      }
    }
    return files;
  }
  // The working directory itself, for tests that mount something on it or change its mode.
  const std::filesystem::path& path() const { return work_; }
  std::optional<std::string> file(const std::string& name) const {
    if (!std::filesystem::exists(work_ / name)) return std::nullopt;
    return readBytes(work_ / name);
  }

  // Runs the built program with `args` (after the program name) in the directory. The
  // arguments go to exec as they are, so empty and odd texts need no quoting. With
  // `addressSpaceBytes`, its address space is limited so (RLIMIT_AS, as ulimit -v sets it).
  Outcome run(const std::vector<std::string>& args, const RunLimits& limits = {},
              std::optional<rlim_t> addressSpaceBytes = std::nullopt) const {
    return wait(start(args, limits, addressSpaceBytes));
  }

  // The same, without waiting for it: the process's id, for wait().
  pid_t start(const std::vector<std::string>& args, const RunLimits& limits = {},
              std::optional<rlim_t> addressSpaceBytes = std::nullopt,
              const StartOptions& options = {}) const {
    const std::string program = ZELQUIN_BINARY;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string outPath = (root_.path() / "stdout").string();
    const std::string errPath = (root_.path() / "stderr").string();
    const std::string workPath = work_.string();

    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
      // Only async-signal-safe calls between fork and exec.
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
          ::dup2(err, 2) < 0 || ::chdir(workPath.c_str()) != 0) {
        ::_exit(126);
      }
      if (limits.fileSizeBytes) {
        const rlimit size{*limits.fileSizeBytes, *limits.fileSizeBytes};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(126);
      }
      if (limits.dataSegmentBytes) {
        const rlimit data{*limits.dataSegmentBytes, *limits.dataSegmentBytes};
        if (::setrlimit(RLIMIT_DATA, &data) != 0) ::_exit(126);
      }
      if (addressSpaceBytes) {
        const rlimit space{*addressSpaceBytes, *addressSpaceBytes};
        if (::setrlimit(RLIMIT_AS, &space) != 0) ::_exit(126);
      }
      if (options.cpuSeconds && ::setrlimit(RLIMIT_CPU, &*options.cpuSeconds) != 0) ::_exit(126);
      const rlimit noCore{0, 0};
      if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(126);
      // Dispositions as a fresh shell gives them, whatever the test process set.
      for (const int signal :
           {SIGXFSZ, SIGALRM, SIGTERM, SIGINT, SIGHUP, SIGXCPU, SIGQUIT, SIGPIPE}) {
        ::signal(signal, SIG_DFL);
      }
      for (const int signal : options.ignored) ::signal(signal, SIG_IGN);
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::alarm(limits.seconds);  // survives exec: a hanging job is killed, not waited for
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return child;
  }

  // Waits for the run that start() began, and gathers how it ended.
  Outcome wait(pid_t child) const {
    const std::string outPath = (root_.path() / "stdout").string();
    const std::string errPath = (root_.path() / "stderr").string();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    Outcome outcome;
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.out = readBytes(outPath);
    outcome.err = readBytes(errPath);
    return outcome;
  }

 private:
  ScopedTempDir root_;
  std::filesystem::path work_;
};

// The model of the standard job.
inline const std::string kModel = "m";

// The standard job of model "m": the settings of an ode45 run, three outputs, the
// parameters and the state at lights-on of a set that entrains to 12:12 light/dark, light,
// temperature and Vern files, and one perturbation of each kind (the state one at 24 h cuts
// the run into two spans). Tests change or drop files of it to make the case they need.
inline Files standardJob() {
  return {
      {"Settings.txt", "maxStep=1\nrelt=1e-6\nabst=1e-9\nrefine=1\nsolver=ode45\n"},
      {kModel + ".ops", "1 2 7\n"},
      {"Params.txt",
       "0.5615\n0.1141\n0.1289\n1.001\n0.669\n3.66\n2.354\n2.14\n0.1779\n0.452\n1.338\n5.436\n"
       "3.54\n3.97\n0.1773\n3.486\n0.4745\n1.083\n1.531\n0.5389\n2.953\n0.3138\n2.33\n5.09\n"
       "0.2151\n1.344\n1.748\n8.548\n1.536\n0.0\n0.0\n0.0\n0.0\n0.3474\n"},
      {"States.txt",
       "0.377947\n0.830268\n4.56396\n2.62392e-05\n2.22563e-05\n4.3156e-07\n11.8055\n0.0\n0.0\n"},
      {"LD.txt", "0 1\n12 0\n24 1\n36 0\n48 1\n"},
      {"Temp.txt", "0 20\n24 22\n"},
      {"Vern.txt", "first line of Vern\nsecond\tline\n"},
      {kModel + ".pmpt", "5 10 20 1.5 f\n"},
      {kModel + ".stpt", "1 24 0.1 a\n"},
  };
}

// The standard job with every optional input ("envFile" line included), all thirty outputs
// and Refine 4: its "Data.txt" (about 450 KB) goes out in several chunks and outweighs the
// files written before it (about 16 KB each).
inline Files largeJob() {
  Files files = standardJob();
  files["Settings.txt"] =
      "maxStep=1\nrelt=1e-6\nabst=1e-9\nrefine=4\nsolver=ode45\nenvFile=environment\n";
  std::string codes;
  for (int code = 1; code <= 30; ++code) codes += std::to_string(code) + " ";
  files[kModel + ".ops"] = codes + "\n";
  return files;
}

// The standard job made stiff: parameter 24 at 1e6 instead of 5.09, so that ode45's steps
// stay near a millionth of an hour.
inline void makeStiff(Files& files) {
  std::string& params = files["Params.txt"];
  const std::size_t at = params.find("\n5.09\n");
  if (at == std::string::npos) throw std::logic_error("parameter 24 of the standard job moved");
  params.replace(at + 1, 4, "1e6");
}

// A limit-cycle search over `hours` from the nine-state seed that a run of the standard
// job's parameters under 12:12 light leaves (the search finds the cycle).
inline Files seededSearchJob(int hours) {
  std::string light;
  for (int t = 0; t <= hours + 12; t += 12)
    light += std::to_string(t) + ((t / 12) % 2 ? " 0\n" : " 1\n");
  Files run = standardJob();
  run[kModel + ".ops"] = "1 2 3 4 5 6 7 22 26\n";
  run["LD.txt"] = light;
  for (const char* name : {"Temp.txt", "Vern.txt"}) run.erase(name);
  run.erase(kModel + ".pmpt");
  run.erase(kModel + ".stpt");
  JobDirectory seedDir;
  seedDir.put(run);
  if (seedDir.run({kModel, std::to_string(hours)}).exitStatus != 0) {
    throw std::runtime_error("the run that makes the seed failed");
  }
  Files search = run;
  search["Settings.txt"] = "solver=bvp4c\nNMax=100000\n";
  search["Time.txt"] = seedDir.file("Time.txt").value_or("");
  search["Data.txt"] = seedDir.file("Data.txt").value_or("");
  return search;
}

// The inputs a run consumes; the model's own files stay.
inline const std::vector<std::string> kJobInputs = {"Settings.txt", "Params.txt", "States.txt",
                                                    "LD.txt",       "Temp.txt",   "Vern.txt"};

// The start of the failure for an unset value named `name`, whatever reason it gives.
inline std::string unsetPrefix(const std::string& name) { return messages::unsetValue(name, ""); }

}  // namespace zelquin::e2e
