// What one perturbation record does to the value at its position: the rule of its type
// letter, and the position it may name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/positions.h"
#include "platform/failure.h"

namespace zelquin {

// The value v after a perturbation of `size`: "a" replaces, "f" multiplies, any other
// letter adds (the comparison is exact, so "A" and "F" add).
inline double perturbed(double v, double size, char type) {
  if (type == 'a') return size;
  if (type == 'f') return v * size;
  return v + size;
}

// Which vector a record acts on, for the messages (built only when one is needed).
struct PerturbationTarget {
  const std::string& modelname;
  std::string_view suffix;  // ".pmpt"
  std::string_view noun;    // "parameter"
  std::string file() const { return modelname + std::string(suffix); }
};

// The 0-based index of record `record`'s position in `values`. "a" needs no old value, so a
// position beyond the end lengthens `values` with zeros up to it; every other bad position
// ends the run.
inline std::size_t perturbedSlot(std::vector<double>& values, double position, char type,
                                 const PerturbationTarget& target, std::size_t record) {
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

}  // namespace zelquin
