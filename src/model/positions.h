// Positions read from the perturbation files, and the messages that name a bad one.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/message_numbers.h"
#include "platform/quoted_text.h"

namespace zelquin {

// The largest position a perturbation may name. A whole number above it would lengthen a
// vector beyond any use (and beyond what a size can hold), so it counts as no position.
inline constexpr double kMaxPosition = 1 << 20;

// The 0-based index of a 1-based position: whole numbers from 1 to kMaxPosition only (NaN,
// fractions and numbers below 1 are none).
inline std::optional<std::size_t> positionIndex(double position) {
  if (!(position >= 1 && position <= kMaxPosition) || std::trunc(position) != position) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(position) - 1;
}

// Why a perturbation record cannot act: its position is none, or lies beyond the vector.
// `file` is the perturbation file ("m.pmpt"), `noun` what it perturbs ("parameter").
inline std::string notAPositionMessage(std::string_view file, std::size_t record,
                                       std::string_view noun, double position) {
  return quote(file) + " record " + std::to_string(record) + " perturbs " + std::string(noun) +
         " " + numberText(position) + ", which is not a " + std::string(noun) + " number.";
}
inline std::string beyondTheEndMessage(std::string_view file, std::size_t record,
                                       std::string_view noun, double position, std::size_t count) {
  return quote(file) + " record " + std::to_string(record) + " perturbs " + std::string(noun) +
         " " + numberText(position) + ", but there are only " + countText(count, noun) + ".";
}

}  // namespace zelquin
