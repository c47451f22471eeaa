// The one failure type of the program: it carries the exact message text that ends a job.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zelquin {

// Thrown where a problem is found; caught only by the entry's failure guard and around the
// boundary-value solver. Nothing catches by kind, so there is no hierarchy: the message is
// all that matters, and it reaches "ReturnMsg.txt" byte for byte. It is kept as a string of
// its own, because what() ends at the first NUL byte.
class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string message)
      : std::runtime_error(message), message_(std::move(message)) {}
  // The whole message, every byte of it.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace zelquin
