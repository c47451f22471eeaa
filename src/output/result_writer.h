// Writers of the result files: "Time.txt", "Data.txt" and, under their conditions, "LD.txt",
// "Temp.txt", "Vern.txt" and "ParamVals.txt".
#pragma once

#include "entry/run_context.h"
#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// Writes the result files of `state` in this order, each put under its name once whole (see
// OutputFile), and records in context.results the names this run replaced. After a search
// the outcome's "Time.txt" and "Data.txt" replace the kept seed files together. A stop asked
// of the run (context.cancellation) is noticed between chunks and before each rename and
// ends the writing with Stopped, every name left as it was; a failure deletes the file it
// cut, unless that is a kept seed file (see settleResultFiles).
void WriteResultFiles(const RunState& state, RunContext& context, FileSystem& files);

// What a run that ends without a stop owes its result names, once a failure is reported
// (a run that cannot report skips it and keeps its seed): a complete result waiting for its
// partner is put in place, as it would have been already, and the seed files still kept are
// deleted, as a seed file is deleted once read. A failing deletion throws.
void settleResultFiles(RunContext& context, FileSystem& files);

}  // namespace zelquin
