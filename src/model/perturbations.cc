// Parameter perturbations over windows of time, state perturbations at instants.
#include "model/perturbations.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "model/positions.h"
#include "platform/failure.h"

namespace zelquin {
namespace {

// The value v after a perturbation of `size`: "a" replaces, "f" multiplies, any other
// letter adds (the comparison is exact, so "A" and "F" add).
double perturbed(double v, double size, char type) {
  if (type == 'a') return size;
  if (type == 'f') return v * size;
  return v + size;
}

// Which vector a record acts on, for the messages (built only when one is needed).
struct Target {
  const std::string& modelname;
  std::string_view suffix;  // ".pmpt"
  std::string_view noun;    // "parameter"
  std::string file() const { return modelname + std::string(suffix); }
};

// The 0-based index of record `record`'s position in `values`. "a" needs no old value, so a
// position beyond the end lengthens `values` with zeros up to it; every other bad position
// ends the run.
std::size_t slot(std::vector<double>& values, double position, char type, const Target& target,
                 std::size_t record) {
  const std::optional<std::size_t> index = positionIndex(position);
  if (!index) throw Failure(notAPositionMessage(target.file(), record, target.noun, position));
  if (*index >= values.size()) {
    if (type != 'a') {
      throw Failure(
          beyondTheEndMessage(target.file(), record, target.noun, position, values.size()));
    }
    values.resize(*index + 1, 0.0);
  }
  return *index;
}

}  // namespace

void param_t(const RunState& state, double t, std::vector<double>& P) {
  P.assign(state.PARAM_VALS.begin(), state.PARAM_VALS.end());
  for (std::size_t k = 0; k < state.PARAM_PET.size(); ++k) {
    const ParamPerturbation& r = state.PARAM_PET[k];
    // The window [on, off), or [on, for ever) when on > off; on == off never acts.
    if (!(t >= r.on && (t < r.off || r.on > r.off))) continue;
    const std::size_t i =
        slot(P, r.param, r.type, Target{state.modelname, ".pmpt", "parameter"}, k + 1);
    P[i] = perturbed(P[i], r.size, r.type);
  }
}

std::vector<double> state_t(const RunState& state, std::vector<double> yt, double t) {
  for (std::size_t k = 0; k < state.STATE_PET.size(); ++k) {
    const StatePerturbation& r = state.STATE_PET[k];
    if (r.time != t) continue;
    const std::size_t i =
        slot(yt, r.state, r.type, Target{state.modelname, ".stpt", "state"}, k + 1);
    yt[i] = perturbed(yt[i], r.size, r.type);
    // A level cannot be negative; a comparison, so a NaN stays NaN.
    if (yt[i] < 0) yt[i] = 0;
  }
  return yt;
}

std::vector<double> modelBreakpoints(const RunState& state) {
  std::vector<double> times;
  // A time that is not finite is no instant inside a span.
  const auto add = [&times](double time) {
    if (std::isfinite(time)) times.push_back(time);
  };
  if (state.HAS_LD > 0) {
    for (std::uint64_t row = 0; row < state.LD_DEF.rows(); ++row) add(state.LD_DEF.at(row, 0));
  }
  for (const ParamPerturbation& r : state.PARAM_PET) {
    add(r.on);
    add(r.off);
  }
  return times;
}

}  // namespace zelquin
