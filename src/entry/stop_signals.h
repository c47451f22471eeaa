// The program's stop signals: SIGTERM, SIGINT, SIGHUP and SIGXCPU ask the run to stop
// through its Cancellation and nothing else; the run stops where it can, reports, and the
// process then ends as the signal would have ended it.
#pragma once

#include "platform/cancellation.h"

namespace zelquin {

// Exit status of a job stopped by SIGXCPU (a CPU time limit, ulimit -t): what the shell
// shows for that signal (128 + 24), without the core file its default action would leave.
inline constexpr int kExitCpuLimit = 152;

// Installs the handlers of kStopSignals: the first of them asks `stop` to stop the run,
// any later one ends the process at once, as ending it then is what a second request
// means. `stop` must live until the process ends. A stop signal that the process was
// started with ignored stays ignored; SIGPIPE, SIGQUIT and every other signal keep their
// dispositions.
void installStopSignals(Cancellation& stop);

// Ends the process as `signal` would: SIGXCPU with kExitCpuLimit, the others by their
// default action (raised again with it), so that the exit status shows the signal.
[[noreturn]] void endAsSignal(int signal);

}  // namespace zelquin
