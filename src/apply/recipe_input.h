#pragma once

#include <memory>
#include <string>

#include "build/made_verdict.h"
#include "common/byte_buffer.h"
#include "recipe/made_notes.h"
#include "recipe/recipe.h"

namespace vok {

// The recipe `vok apply` follows, as read, with what its notes say.
struct RecipeInput {
  std::shared_ptr<const ByteBuffer> bytes;
  Recipe recipe;
  MadeNotes notes;
  MadeVerdict made;  // whole, not made, or edited (a warning); never cut_off
};

// Reads the recipe at `path` (named `name` in messages) and judges it by its notes.
// Throws Failure (bad_data): "<name>: not a recipe: it holds binary data" for binary bytes;
// the reader's failure, with the advice to save it without one when the text starts with a
// byte-order mark; "<name>:<line>: the recipe ends here without its end line: it was cut off"
// (about the last line) when vok make's end line is missing. Throws Failure (no_input) when it
// cannot be read.
RecipeInput read_recipe_input(const std::string& path, const std::string& name);

}  // namespace vok
