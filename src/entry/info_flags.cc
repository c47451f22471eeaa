// "--help" and "--version", dispatched by table like the modes.
#include "entry/info_flags.h"

#include <array>
#include <string_view>

#include "entry/build_info.h"

namespace zelquin {
namespace {

// Answers a command line that is one info flag alone with a text, and declines every other one so
// that the caller can treat it as a job. infoFlagAnswer looks the argument up in a constant table
// that pairs each flag with the function building its text, and calls that function only on a
// match. Nothing is printed here and no state is kept, so calls may come in any order. The help is
// a raw string literal: its spaces and line ends reach the user as typed, and a closing
// parenthesis directly followed by a double quote would end it early.
constexpr std::string_view kHelp =
    R"(zelquin: simulates a light-driven nine-state oscillator and searches for
its limit cycles.

Usage:
  zelquin modelname tmax [mode]   run one job in the current directory
  zelquin --help                  this text
  zelquin --version               the version and the commit it was built from

  modelname  base name of the model's files: modelname.ops (output codes),
             optionally modelname.pmpt (parameter perturbations) and
             modelname.stpt (state perturbations)
  tmax       simulated duration in hours
  mode       run (the default) or final (does nothing); any other word does
             nothing

The program prints nothing and exits with status 0; a failed job writes its
message to ReturnMsg.txt. The host writes the inputs into the working
directory and collects the results.

Inputs (each deleted once read):
  Settings.txt  key=value lines (below)
  Params.txt    the 34 parameter values
  States.txt    the nine initial states
  LD.txt        light schedule: "time light" rows in absolute hours, each
                held until the next
  Temp.txt      temperature schedule: "time temperature" rows (optional)
  Vern.txt      text carried through to the results (optional)
  Time.txt, Data.txt  with solver=bvp4c: the seed of the limit-cycle search,
                a run's results
Model files (kept):
  modelname.ops   output codes: 1-7 states 1-7, 22 and 26 states 8 and 9,
                  the others rates of the model
  modelname.pmpt  "param on off size type" records: a parameter changed from
                  on to off hours
  modelname.stpt  "state time size type" records: a state changed at an
                  instant
                  Both are read as a stream of fields: a record may run over
                  several lines, and a line may hold several records.
                  type: a sets the value to size, f multiplies by it,
                  anything else adds it

Settings keys (Settings.txt):
  solver       the solver (below)
  relt, abst   relative and absolute tolerance
  maxStep      largest step in hours
  refine       result rows per solver step
  NMax         most mesh points (bvp4c)
  envFile      any text: calls the empty hook
  maxMemoryMB  memory the run may hold (2048 when absent)

Solvers:
  ode45    Dormand-Prince 5(4)             ode23    Bogacki-Shampine 3(2)
  ode113   Adams-Bashforth-Moulton PECE    ode15s   numerical differentiation
  ode23s   modified Rosenbrock (2,3)       ode23t   trapezoidal rule
  ode23tb  TR-BDF2                         bvp4c    limit-cycle search over
                                                    the seed's time range

Results:
  Time.txt, Data.txt (one column per output code) and, when the job had
  them, LD.txt (light), Temp.txt, Vern.txt and ParamVals.txt (perturbed
  parameters: their numbers, then their values). Each is written under a
  hidden name and renamed over its name once whole.

SIGTERM, SIGINT, SIGHUP and SIGXCPU stop a job: ReturnMsg.txt names the
signal, the time reached and the results replaced, and the program ends as
the signal would (SIGXCPU: exit status 152).

See man zelquin, and the README for the examples, the tools (zelquin-plot,
zelquin-batch, zelquin-protocol) and the Python package zelquin.
)";

// A further flag needs one more table entry and a function without parameters that returns its
// text; the lookup stays as it is.
struct InfoFlag {
  std::string_view name;
  // A plain function pointer keeps the table constexpr and puts off building the string until its
  // flag has matched.
  std::string (*answer)();
};

// Flags are compared exactly, like the modes: "-h", "--HELP" or "help" are model names.
constexpr std::array kInfoFlags{InfoFlag{"--help", helpText}, InfoFlag{"--version", versionText}};

}  // namespace

// The table above can take this function's address before the definition because the header
// declares it.
std::string helpText() { return std::string(kHelp); }

// The text ends with its own line feed, as the help does, so a caller can write either one
// unchanged.
std::string versionText() {
  return "zelquin " + std::string(build::kVersion) + " (commit " + std::string(build::kCommit) +
         ")\n";
}

// The span must hold the arguments without the program's name: with the name in front, "--help"
// would make two entries and be declined.
std::optional<std::string> infoFlagAnswer(std::span<const std::string> args) {
  // This also covers an empty command line, so args[0] below exists. "--help 24" has two arguments
  // and is declined too, which leaves "--help" usable as a model name.
  if (args.size() != 1) return std::nullopt;
  for (const InfoFlag& flag : kInfoFlags) {
    if (flag.name == args[0]) return flag.answer();
  }
  // A single word that matches no flag, such as "--HELP", ends here and is left to the caller.
  return std::nullopt;
}

}  // namespace zelquin
