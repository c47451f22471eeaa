// The parameter vector in force, updated as the cursor passes the windows' ends.
#include "model/parameter_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/perturbation_rules.h"
#include "model/positions.h"

namespace zelquin {
namespace {

// Stands in slotOf_ for a record whose position is no index into base_. Such a record is tracked
// in outside_ instead of active_, so this value must be tested for before it is used as an index.
constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max();

// A record acts on [on, off), or on [on, for ever) when on > off; with on == off, or a NaN
// end, it never acts, and it has no window.
bool hasWindow(const ParamPerturbation& r) {
  return !std::isnan(r.on) && !std::isnan(r.off) && r.on != r.off;
}
bool closes(const ParamPerturbation& r) { return r.on < r.off; }

// Exact only for a time that is in `sorted`; the constructor asks only for window ends it has
// already put into times_.
std::size_t indexOf(const std::vector<double>& sorted, double time) {
  return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), time) -
                                  sorted.begin());
}

}  // namespace

ParameterWindows::ParameterWindows(const std::vector<double>& PARAM_VALS,
                                   const std::vector<ParamPerturbation>& PARAM_PET)
    : base_(PARAM_VALS), records_(PARAM_PET), active_(PARAM_VALS.size()), current_(PARAM_VALS) {
  slotOf_.reserve(records_.size());
  for (const ParamPerturbation& r : records_) {
    const std::optional<std::size_t> index = positionIndex(r.param);
    // Measured against PARAM_VALS as given: a record beyond its end stays outside even if an
    // earlier "a" record would lengthen the vector to reach it.
    slotOf_.push_back(index && *index < base_.size() ? *index : kOutside);
    if (!hasWindow(r)) continue;
    times_.push_back(r.on);
    if (closes(r)) times_.push_back(r.off);
  }
  std::sort(times_.begin(), times_.end());
  times_.erase(std::unique(times_.begin(), times_.end()), times_.end());

  // The events of each time, grouped by counting.
  eventsBegin_.assign(times_.size() + 1, 0);
  // Each count goes one entry to the right, so the running sum below turns counts into start
  // offsets. Windows [1, 3) and [3, 5) give times 1, 3, 5, counts 0, 1, 2, 1 and offsets 0, 1, 3,
  // 4: the events at time 3 are entries 1 and 2.
  for (const ParamPerturbation& r : records_) {
    if (!hasWindow(r)) continue;
    ++eventsBegin_[indexOf(times_, r.on) + 1];
    if (closes(r)) ++eventsBegin_[indexOf(times_, r.off) + 1];
  }
  for (std::size_t i = 1; i < eventsBegin_.size(); ++i) eventsBegin_[i] += eventsBegin_[i - 1];
  events_.resize(eventsBegin_.back());
  std::vector<std::size_t> next(eventsBegin_.begin(), eventsBegin_.end() - 1);
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const ParamPerturbation& r = records_[k];
    if (!hasWindow(r)) continue;
    events_[next[indexOf(times_, r.on)]++] = {k, true};
    if (closes(r)) events_[next[indexOf(times_, r.off)]++] = {k, false};
  }
}

std::uint64_t ParameterWindows::lookUp(const std::string& modelname, double t,
                                       std::vector<double>& P) {
  // Until this call has delivered the vector of the cursor's stretch, at() takes no short
  // cut (a failure below leaves none).
  from_ = until_ = 0;
  // A NaN time lies in no window: no record is active.
  if (std::isnan(t)) {
    // Repeated NaN times keep one generation. The cursor and inForce_ stay put, so a later
    // ordinary time can reuse them, under a new generation.
    if (delivered_ != Delivered::kBase) ++generation_;
    delivered_ = Delivered::kBase;
    P.assign(base_.begin(), base_.end());
    return generation_;
  }
  const std::size_t stretch = stretchOf(t);
  if (stretch != stretch_) {
    moveTo(stretch);
    inForceValid_ = false;
  }
  bool fresh = false;
  if (!inForceValid_) {
    inForce_ = current_;
    const PerturbationTarget target{modelname, ".pmpt", "parameter"};
    // Applied to the copy, because an "a" record may lengthen it while current_ must keep base_'s
    // size. If a record throws, inForceValid_ is still false, so the next call in this stretch
    // starts again from current_ rather than delivering a half-built vector.
    for (const std::size_t k : outside_) {
      const ParamPerturbation& r = records_[k];
      const std::size_t i = perturbedSlot(inForce_, r.param, r.type, target, k + 1);
      inForce_[i] = perturbed(inForce_[i], r.size, r.type);
    }
    inForceValid_ = true;
    fresh = true;
  }
  if (fresh || delivered_ != Delivered::kCursor) ++generation_;
  delivered_ = Delivered::kCursor;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  from_ = stretch_ == 0 ? -kInf : times_[stretch_ - 1];
  until_ = stretch_ == times_.size() ? kInf : times_[stretch_];
  P.assign(inForce_.begin(), inForce_.end());
  return generation_;
}

// Tries the current stretch and its neighbours before searching. With times 1, 3, 5, t = 3 gives
// stretch 2, since a window end belongs to the stretch it begins.
std::size_t ParameterWindows::stretchOf(double t) const {
  const auto contains = [this, t](std::size_t s) {
    return (s == 0 || times_[s - 1] <= t) && (s == times_.size() || t < times_[s]);
  };
  if (contains(stretch_)) return stretch_;
  if (stretch_ < times_.size() && contains(stretch_ + 1)) return stretch_ + 1;
  if (stretch_ > 0 && contains(stretch_ - 1)) return stretch_ - 1;
  return static_cast<std::size_t>(std::upper_bound(times_.begin(), times_.end(), t) -
                                  times_.begin());
}

// Boundary i separates stretches i and i + 1, hence the postfix and prefix steps: going from 1 to
// 3 crosses boundaries 1 and 2, going back crosses 2 and then 1.
void ParameterWindows::moveTo(std::size_t stretch) {
  while (stretch_ < stretch) cross(stretch_++, true);
  while (stretch_ > stretch) cross(--stretch_, false);
}

void ParameterWindows::cross(std::size_t boundary, bool forward) {
  // Crossing backward reverses each event: an opening deactivates its record and a closing
  // activates it again.
  for (std::size_t e = eventsBegin_[boundary]; e < eventsBegin_[boundary + 1]; ++e) {
    setActive(events_[e].record, events_[e].opens == forward);
  }
}

// Expects a real change of state: the insertion does not look for a duplicate, and the erasure
// needs the record to be present. The 0.0 inserted into values only keeps it aligned with records
// until recompute fills it.
void ParameterWindows::setActive(std::size_t record, bool active) {
  const std::size_t slot = slotOf_[record];
  std::vector<std::size_t>& records = slot == kOutside ? outside_ : active_[slot].records;
  const auto at = std::lower_bound(records.begin(), records.end(), record);
  const auto from = static_cast<std::size_t>(at - records.begin());
  if (active) {
    records.insert(at, record);
    if (slot != kOutside)
      active_[slot].values.insert(active_[slot].values.begin() + std::ptrdiff_t(from), 0.0);
  } else {
    records.erase(at);
    if (slot != kOutside)
      active_[slot].values.erase(active_[slot].values.begin() + std::ptrdiff_t(from));
  }
  if (slot != kOutside) recompute(slot, from);
}

// Replays the later records instead of undoing one, as a replacement has no inverse and dividing
// may not restore the same bits. With base 2 and records "a" 5, "f" 3, then an addition of 1, the
// values are 5, 15, 16; closing the first leaves 6, 7.
void ParameterWindows::recompute(std::size_t slot, std::size_t from) {
  Active& a = active_[slot];
  double v = from == 0 ? base_[slot] : a.values[from - 1];
  for (std::size_t i = from; i < a.records.size(); ++i) {
    const ParamPerturbation& r = records_[a.records[i]];
    v = perturbed(v, r.size, r.type);
    a.values[i] = v;
  }
  current_[slot] = a.values.empty() ? base_[slot] : a.values.back();
}

}  // namespace zelquin
