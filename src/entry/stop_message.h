// The message of a job that was asked to stop: why, how far it got, and which result names
// it had already replaced.
#pragma once

#include <string>

#include "entry/run_context.h"
#include "entry/run_state.h"

namespace zelquin {

// "SIGTERM", "SIGINT", "SIGHUP", "SIGXCPU", or "signal N" for any other number.
std::string signalName(int signal);

// For example: Stopped by SIGTERM at t = 12.48 h of the run from 0 to 240 h. No result
// file was replaced.
std::string stopMessage(const RunState& state, const RunContext& context, int signal);

}  // namespace zelquin
