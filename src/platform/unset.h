// Reading a value that may be unset: unset values are std::optional, and using one that is
// unset is a failure that names it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/failure.h"
#include "platform/messages.h"

namespace zelquin {

template <typename T>
const T& need(const std::optional<T>& value, std::string_view name, std::string_view reason) {
  if (!value) throw Failure(messages::unsetValue(name, reason));
  return *value;
}

}  // namespace zelquin
