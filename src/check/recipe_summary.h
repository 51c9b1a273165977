// What a recipe holds, counted once for `vok check`'s summary line and its unlisted-disk lint.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/build_options.h"
#include "recipe/recipe.h"

namespace vok {

// What a recipe holds, counted once: records of each kind and, for each disk, the COPY
// records that read it (length above 0; disk numbers outside 1 to 8 are not counted).
struct RecipeSummary {
  std::size_t records = 0;
  std::size_t copy = 0;
  std::size_t literal = 0;
  std::size_t rle = 0;
  std::array<std::uint64_t, disk_count> reads{};            // reads[n - 1]: disk n
  std::array<std::uint64_t, disk_count> first_read_line{};  // 0 when no record reads it
};

// Counted on up to `threads` threads, with the same outcome.
RecipeSummary summarize(const Recipe& recipe, int threads = 1);

}  // namespace vok
