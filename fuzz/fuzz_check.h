// What the fuzz targets share: the name their input goes by, the check that aborts so that
// libFuzzer keeps the input, and the shape every recipe failure must have.

#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/failure.h"

namespace vok::fuzz {

// The name under which the fuzz targets read their input; failure messages begin with it.
inline constexpr std::string_view source = "fuzz.vok";

// Ends the run with a message when `holds` is false; libFuzzer then saves the input as a
// crash.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// What every failure of the reader and the build must look like: a recipe error (65) that
// names the recipe and a line, in one line of text.
// The build's steps name the line apart; the run puts the recipe's path in front, as here.
inline void check_recipe_failure(const Failure& thrown) {
  const Failure failure = in_recipe(thrown, source);
  const std::string message = failure.message();
  check(failure.status() == exit_status::bad_data, "a recipe failure has status 65");
  check(message.starts_with(source) && message.substr(source.size()).starts_with(":"),
        "a recipe failure begins with 'fuzz.vok:'");
  check(message.find_first_of("\n\r") == std::string_view::npos, "a recipe failure is one line");
}

}  // namespace vok::fuzz
