// The model of one run: the run state its routines evaluate over, and the stores that spare
// each call of `equations`, `jacobian`, the output rates and the perturbation lookups the
// work of the calls before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "entry/run_state.h"
#include "model/parameter_windows.h"
#include "platform/types.h"

namespace zelquin {

// The stores are the model's own, touched only by its routines. They change no value of the
// run: a fresh Model over the same run state gives the same bits. Each is made from the run
// state's inputs as the first call that needs it finds them; a job's inputs do not change
// once read, and a caller that gives the run state other inputs makes a new Model for them.
// Whoever binds the model's routines to the integrators (the engine) makes one per call:
// a run's integration, a search, a free cycle. A Model is not shared between threads.
struct Model {
  explicit Model(RunState& runState) : state(runState) {}
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  RunState& state;

  // What the model keeps of one parameter vector, the one of generation `generation` of
  // param_t (a new generation replaces it): its powers of parameters alone, P(3)^P(4) and
  // P(15)^P(16), which `equations`, `jacobian` and the output rates share, so that all three
  // see the same bits; and whether `equations` has found its powered parameters sound.
  struct ParameterStore {
    std::optional<std::uint64_t> generation;
    double P3P4 = 0;
    double P15P16 = 0;
    bool checked = false;
  } parameters;

  // The latest light and temperature lookups of LD(Model&) and TEMP(Model&)
  // (model/schedules.h): the row each found, and the times for which a walk from the cursor
  // it left stays on that row. A later lookup at such a time, with the cursor where the
  // lookup left it, takes the row from here and leaves the cursor, as the walk would.
  struct ScheduleRow {
    std::size_t cursor = 0;  // the 1-based cursor the lookup left; 0: no lookup yet
    double from = 0;         // the row holds for from <= t < until
    double until = 0;
    bool holds(const std::optional<std::size_t>& idx, double t) const {
      return cursor != 0 && idx == cursor && from <= t && t < until;
    }
  };
  struct {
    ScheduleRow row;
    std::vector<double> values;
  } light;
  struct {
    ScheduleRow row;
    std::optional<double> value;
  } temperature;

  // param_t's: the parameter vector in force over time (made at its first call).
  std::unique_ptr<ParameterWindows> windows;
  // state_t's: STATE_PET's indices by time, in file order within one (made at its first
  // call).
  std::optional<std::vector<std::size_t>> stateRecordsByTime;

  // The Jacobian's own lookups of the light and the parameters, so that it leaves LD_VAL and
  // P as the latest evaluation left them, in storage kept from call to call.
  struct {
    std::vector<double> LD_VAL;
    std::vector<double> P;
  } jacobian;

  // The output rates' own lookups and derivatives, kept apart as the Jacobian's are, and what
  // the derivatives were worked out for: the rates of several codes at one point (the events
  // of one look) share them.
  struct {
    std::vector<double> LD_VAL;
    std::vector<double> P;
    Vector dydt;
    std::optional<std::uint64_t> generation;  // of P; unset: no derivatives yet
    double L = 0;
    Vector y;
    double y6P4 = 0;
    double y3P16 = 0;
  } outputRate;
};

}  // namespace zelquin
