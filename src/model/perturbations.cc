// Parameter perturbations over windows of time, state perturbations at instants.
#include "model/perturbations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/parameter_windows.h"
#include "model/perturbation_rules.h"

namespace zelquin {
namespace {

// Orders indices of STATE_PET by their records' times, and finds the records of one time.
struct ByTime {
  const std::vector<StatePerturbation>& records;
  bool operator()(std::size_t a, std::size_t b) const { return records[a].time < records[b].time; }
  bool operator()(std::size_t a, double t) const { return records[a].time < t; }
  bool operator()(double t, std::size_t b) const { return t < records[b].time; }
};

}  // namespace

void makeParameterWindows(Model& model) {
  model.windows = std::make_unique<ParameterWindows>(model.state.PARAM_VALS, model.state.PARAM_PET);
}

std::vector<double> state_t(Model& model, std::vector<double> yt, double t) {
  const RunState& state = model.state;
  // The records by time, those of one time in file order; a NaN time equals no time.
  if (!model.stateRecordsByTime) {
    std::vector<std::size_t>& byTime = model.stateRecordsByTime.emplace();
    for (std::size_t k = 0; k < state.STATE_PET.size(); ++k) {
      if (!std::isnan(state.STATE_PET[k].time)) byTime.push_back(k);
    }
    std::stable_sort(byTime.begin(), byTime.end(), ByTime{state.STATE_PET});
  }
  const std::vector<std::size_t>& byTime = *model.stateRecordsByTime;

  // Equal to t exactly (so 0 and -0 are one time), in file order; a NaN t equals none.
  if (std::isnan(t)) return yt;
  const auto [first, last] =
      std::equal_range(byTime.begin(), byTime.end(), t, ByTime{state.STATE_PET});
  const PerturbationTarget target{state.modelname, ".stpt", "state"};
  for (auto k = first; k != last; ++k) {
    const StatePerturbation& r = state.STATE_PET[*k];
    const std::size_t i = perturbedSlot(yt, r.state, r.type, target, *k + 1);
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
