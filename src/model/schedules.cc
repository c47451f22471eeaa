// The light and temperature lookups: step functions in absolute time, each with a cursor
// that walks from its last row, so nearby times cost a few comparisons.
#include "model/schedules.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/failure.h"
#include "platform/message_numbers.h"
#include "platform/table.h"

namespace zelquin {
namespace {

// Moves the 1-based cursor `idx` of table D to the row in force at t and returns its 0-based
// index. Forward it passes every next row whose time is <= t; backward it leaves every row
// whose time is > t; on a row of time t it stays. So among rows of equal time, coming from
// either side lands on the last of them, and a cursor already on the first stays there.
// The comparisons are false for a NaN t, so such a t keeps the cursor where it is.
std::size_t moveCursor(const Table& D, std::size_t& idx, double t) {
  const std::uint64_t rows = D.rows();
  // The cursor stays within the table (it always does: a job's tables do not change).
  if (idx > rows) idx = static_cast<std::size_t>(rows);
  if (idx < 1) idx = 1;
  if (D.at(idx - 1, 0) < t) {
    while (idx < rows && D.at(idx, 0) <= t) ++idx;
  } else if (D.at(idx - 1, 0) > t) {
    while (idx > 1 && D.at(idx - 1, 0) > t) --idx;
  }
  return idx - 1;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The times for which a walk of D from the 1-based cursor `idx` stays on its row.
Model::ScheduleRow rowHolding(const Table& D, std::size_t idx) {
  return {idx, idx <= 1 ? -kInf : D.at(idx - 1, 0), idx < D.rows() ? D.at(idx, 0) : kInf};
}

}  // namespace

void LD(RunState& state, double t, std::vector<double>& values) {
  if (!state.LD_idx) state.LD_idx = 1;
  if (state.HAS_LD <= 0) {
    values.clear();
    return;
  }
  const Table& D = state.LD_DEF;
  // Never: the reader sets HAS_LD > 0 only for rows with a light column.
  if (D.rows() == 0 || D.cols() < 2) {
    throw Failure("The light schedule has no light value for t = " + numberText(t) + ".");
  }
  const std::size_t row = moveCursor(D, *state.LD_idx, t);
  values.resize(D.cols() - 1);  // keeps the storage of earlier calls
  for (std::size_t col = 1; col < D.cols(); ++col) values[col - 1] = D.at(row, col);
}

std::optional<double> TEMP(RunState& state, double t) {
  if (!state.TEMP_idx) state.TEMP_idx = 1;
  if (state.HAS_TEMP <= 0) return std::nullopt;
  const Table& D = state.TEMP_DEF;
  if (D.rows() == 0 || D.cols() < 2) {
    throw Failure(
        "The run has a temperature schedule, but \"Temp.txt\" held no number, so there "
        "is no temperature at t = " +
        numberText(t) + ".");
  }
  return D.at(moveCursor(D, *state.TEMP_idx, t), 1);
}

void walkLight(Model& model, double t, std::vector<double>& values) {
  RunState& state = model.state;
  auto& kept = model.light;
  LD(state, t, values);
  kept.values.assign(values.begin(), values.end());
  // Without a light schedule every time gives the same nothing.
  kept.row = state.HAS_LD > 0 ? rowHolding(state.LD_DEF, *state.LD_idx)
                              : Model::ScheduleRow{*state.LD_idx, -kInf, kInf};
}

std::optional<double> walkTemperature(Model& model, double t) {
  RunState& state = model.state;
  auto& kept = model.temperature;
  kept.value = TEMP(state, t);
  kept.row = state.HAS_TEMP > 0 ? rowHolding(state.TEMP_DEF, *state.TEMP_idx)
                                : Model::ScheduleRow{*state.TEMP_idx, -kInf, kInf};
  return kept.value;
}

}  // namespace zelquin
