#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/exit.h"

namespace vok {

// The one failure type of the tool: thrown where the facts are known, with a complete
// message, and caught only in run_main, which prints "apply-vok: <message>" and exits with
// `status`. (apply_vok catches it once on the way, to put the recipe's path in front of a
// failure about a recipe line.)
class Failure : public std::runtime_error {
 public:
  Failure(int status, const std::string& message)
      : std::runtime_error(message), message_(message), status_(status) {}
  // A failure about recipe line `line` (1-based): `message` says what is wrong there, and
  // in_recipe puts "<path>:<line>: " in front where the recipe's path is known.
  Failure(int status, std::uint64_t line, const std::string& message) : Failure(status, message) {
    line_ = line;
  }

  int status() const { return status_; }
  // The recipe line the failure is about, or 0 when it is about no line.
  std::uint64_t line() const { return line_; }
  // The whole message; unlike what(), it keeps any NUL byte that a recipe line carried.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
  int status_;
  std::uint64_t line_ = 0;
};

// `failure` as a failure of the recipe at `recipe_path`: "<path>:<line>: " in front of its
// message when it is about a line, else `failure` itself.
inline Failure in_recipe(const Failure& failure, std::string_view recipe_path) {
  if (failure.line() == 0) return failure;
  return Failure(failure.status(), std::string(recipe_path) + ":" + std::to_string(failure.line()) +
                                       ": " + failure.message());
}

}  // namespace vok
