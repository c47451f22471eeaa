// The handlers of the stop signals, and the end of a process that a signal stopped. The one
// pointer that a handler writes through lives here, set once before any handler runs.
#include "entry/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace zelquin {
namespace {

// The one variable of the process that a run reaches: a signal handler gets no argument, so
// it finds the program's stop request here. Only the program's main sets it
// (installStopSignals), once, before its job starts; a run in process (the Python package)
// installs no handler and never reads it, and its stop request is its RunContext's.
Cancellation* gStop = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe calls: a second stop signal ends the process from here.
[[noreturn]] void endNow(int signal) {
  if (signal == SIGXCPU) ::_exit(kExitCpuLimit);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // the default action did not end it (it cannot, but never return)
}

extern "C" void onStopSignal(int signal) {
  if (!gStop->request(signal)) endNow(signal);
}

}  // namespace

void installStopSignals(Cancellation& stop) {
  gStop = &stop;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  // The other stop signals wait while a handler runs; interrupted calls go on.
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) ::sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) {
    // A signal ignored by whoever started the program (nohup ignores SIGHUP, a shell's
    // background job SIGINT) stays ignored.
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal, &action, nullptr);
  }
}

void endAsSignal(int signal) { endNow(signal); }

}  // namespace zelquin
