// The parameter vector in force over time, kept up to date from window to window instead of
// being rebuilt from every record at every model evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entry/run_state.h"

namespace zelquin {

// The times at which a window of PARAM_PET opens or closes cut the time axis into stretches
// over which the same records act. A cursor moves from stretch to stretch (the integrators
// move through time with small steps, and never step across a window's end), opening and
// closing only the records whose ends it passes, so a lookup costs a few comparisons and a
// copy of the vector.
//
// The vector is the same, bit for bit, as param_t's rule gives it: PARAM_VALS with every
// active record applied in file order. Each parameter keeps its active records in file order
// with the value after each, so a record that opens or closes recomputes only the records
// after it on the same parameter. Records whose position is not one of PARAM_VALS' (they
// fail, or lengthen the vector) are applied afterwards, in file order, exactly as param_t
// applies them.
class ParameterWindows {
 public:
  // For the vectors as they are now: it keeps copies of them.
  ParameterWindows(const std::vector<double>& PARAM_VALS,
                   const std::vector<ParamPerturbation>& PARAM_PET);

  // P = the parameter vector in force at time t (`modelname` names the file in failures).
  // Returns its generation, which changes whenever the vector may differ from the one
  // delivered before: a caller that checks the vector needs to do so only then. The first
  // vector delivered is generation 1.
  // Between two window ends, with the vector in force already worked out, a call costs two
  // comparisons and the copy.
  std::uint64_t at(const std::string& modelname, double t, std::vector<double>& P) {
    if (from_ <= t && t < until_) {  // false for a NaN t
      P.assign(inForce_.begin(), inForce_.end());
      return generation_;
    }
    return lookUp(modelname, t, P);
  }

 private:
  struct Event {
    std::size_t record;
    bool opens;  // crossing its time forward opens the record (else it closes it)
  };
  // The active records of one parameter in file order, and its value after each of them.
  struct Active {
    std::vector<std::size_t> records;
    std::vector<double> values;
  };

  std::uint64_t lookUp(const std::string& modelname, double t, std::vector<double>& P);
  std::size_t stretchOf(double t) const;
  void moveTo(std::size_t stretch);
  void cross(std::size_t boundary, bool forward);
  void setActive(std::size_t record, bool active);
  void recompute(std::size_t slot, std::size_t from);

  std::vector<double> base_;                // PARAM_VALS
  std::vector<ParamPerturbation> records_;  // PARAM_PET
  std::vector<std::size_t> slotOf_;         // index into base_ of each record, or kOutside
  std::vector<double> times_;               // the distinct window ends, ascending
  std::vector<std::size_t> eventsBegin_;    // events of times_[i]: [eventsBegin_[i], [i + 1])
  std::vector<Event> events_;

  // At the cursor: stretch s lies between times_[s - 1] (included) and times_[s].
  std::size_t stretch_ = 0;
  std::vector<Active> active_;        // per entry of base_
  std::vector<double> current_;       // base_ with the active records of its positions
  std::vector<std::size_t> outside_;  // active records of other positions, in file order
  std::vector<double> inForce_;       // current_ with outside_ applied
  bool inForceValid_ = false;
  // What the last call delivered: nothing yet, PARAM_VALS (for a NaN time), or inForce_.
  enum class Delivered { kNothing, kBase, kCursor } delivered_ = Delivered::kNothing;
  std::uint64_t generation_ = 0;
  // The times of the stretch at the cursor, once inForce_ was delivered for it (before: an
  // empty range): a call at such a time delivers inForce_ again as generation_, as lookUp
  // would.
  double from_ = 0;
  double until_ = 0;
};

}  // namespace zelquin
