// Parameter perturbations over windows of time, state perturbations at instants.
#include "model/perturbations.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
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

namespace {

// True if rows a and b of the light table hold the same light values (NaN equal to NaN:
// the model sees the same either way).
bool sameLight(const Table& D, std::uint64_t a, std::uint64_t b) {
  for (std::size_t col = 1; col < D.cols(); ++col) {
    const double x = D.at(a, col);
    const double y = D.at(b, col);
    if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
  }
  return true;
}

// The times at which the light lookup changes its answer. In a table sorted by time the
// first row holds before its own time and each later group of rows of one time hands over
// from the row before the group to the group's last row, so a time is a jump only where
// those two differ. An unsorted table is walked by the lookup's cursor in ways that depend
// on the times asked before, so every row time counts.
void addLightJumps(const Table& D, std::vector<double>& times) {
  const std::uint64_t rows = D.rows();
  bool sorted = true;
  for (std::uint64_t r = 1; r < rows && sorted; ++r) sorted = D.at(r, 0) >= D.at(r - 1, 0);
  if (!sorted) {
    for (std::uint64_t r = 0; r < rows; ++r) times.push_back(D.at(r, 0));
    return;
  }
  for (std::uint64_t first = 0; first < rows;) {
    std::uint64_t last = first;
    while (last + 1 < rows && D.at(last + 1, 0) == D.at(first, 0)) ++last;
    const std::uint64_t before = first == 0 ? 0 : first - 1;
    if (!sameLight(D, before, last)) times.push_back(D.at(first, 0));
    first = last + 1;
  }
}

}  // namespace

std::vector<double> modelBreakpoints(const RunState& state) {
  std::vector<double> times;
  if (state.HAS_LD > 0) addLightJumps(state.LD_DEF, times);
  for (const ParamPerturbation& r : state.PARAM_PET) {
    // The window [on, off) acts from on to off; with on > off from on for ever; with
    // on == off (or a NaN end) never.
    if (r.on < r.off) {
      times.push_back(r.on);
      times.push_back(r.off);
    } else if (r.on > r.off) {
      times.push_back(r.on);
    }
  }
  // A time that is not finite is no instant inside a span.
  std::erase_if(times, [](double time) { return !std::isfinite(time); });
  return times;
}

}  // namespace zelquin
