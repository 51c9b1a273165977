#pragma once

#include <cstddef>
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

  // A failure whose message starts with "<path>:<line>" and ": " (the reader's, and
  // in_recipe's): `site_size` is the length of "<path>:<line>". A program that prints
  // diagnostics in compiler form puts its word for the kind after the site.
  Failure& at_site(std::size_t site_size) {
    site_size_ = site_size;
    return *this;
  }
  std::size_t site_size() const { return site_size_; }

  // The stretch [at, at + size) of the message that quotes text from an input (a token, a
  // line), so that a printer may cut that rather than the reason around it.
  Failure& quoting(std::size_t at, std::size_t size) {
    quote_at_ = at;
    quote_size_ = size;
    return *this;
  }
  std::size_t quote_at() const { return quote_at_; }
  std::size_t quote_size() const { return quote_size_; }

 private:
  std::string message_;
  int status_;
  std::uint64_t line_ = 0;
  std::size_t site_size_ = 0;
  std::size_t quote_at_ = 0;
  std::size_t quote_size_ = 0;
};

// `failure` as a failure of the recipe at `recipe_path`: "<path>:<line>: " in front of its
// message when it is about a line, else `failure` itself.
inline Failure in_recipe(const Failure& failure, std::string_view recipe_path) {
  if (failure.line() == 0) return failure;
  const std::string site = std::string(recipe_path) + ":" + std::to_string(failure.line());
  Failure placed(failure.status(), site + ": " + failure.message());
  placed.at_site(site.size());
  if (failure.quote_size() != 0) {
    placed.quoting(site.size() + 2 + failure.quote_at(), failure.quote_size());
  }
  return placed;
}

}  // namespace vok
