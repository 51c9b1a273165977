// The warnings `vok check` finds in the recipe as read, beside those the reader's hooks give.

#pragma once

#include "check/diagnostic.h"
#include "check/lint_observer.h"
#include "check/recipe_summary.h"
#include "recipe/recipe.h"

namespace vok {

// The warnings that the recipe itself shows, beside those the reader reports through
// LintObserver (whose digest lines give these warnings their lines):
//   bad_digest      a digest that can never match (not 64 lowercase hex characters)
//   rle_byte        an RLE byte outside 0 to 255 (only its low eight bits count)
//   hidden_record   a record that later records overwrite completely
//   no_image_digest no ROM_SHA256 line (for a recipe with records)
//   unlisted_disk   a disk that COPY records read without a DISK_SHA256 line
// Added to `out` in no particular order (each code in line order); see sort_by_line. The
// records are judged on up to `threads` threads, with the same outcome.
void recipe_lints(const Recipe& recipe, const RecipeSummary& summary, const LintObserver& observer,
                  DiagnosticList& out, int threads = 1);

// True when `digest` can ever equal a computed digest: 64 lowercase hex characters.
bool digest_can_match(std::string_view digest);

}  // namespace vok
