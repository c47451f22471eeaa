// The one failure type of the program: it carries the exact message text that ends a job.
#pragma once

#include <stdexcept>
#include <string>

namespace zelquin {

// Thrown where a problem is found; caught only by the entry's failure guard and around the
// boundary-value solver. Nothing catches by kind, so there is no hierarchy: the message is
// all that matters, and it reaches "ReturnMsg.txt" byte for byte.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zelquin
