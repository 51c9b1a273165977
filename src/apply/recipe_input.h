// The recipe as `vok apply` reads it, with what vok make's notes say of it, before any disk is
// read.

#pragma once

#include <memory>
#include <string>

#include "build/made_verdict.h"
#include "common/byte_buffer.h"
#include "common/container.h"
#include "recipe/made_notes.h"
#include "recipe/recipe.h"

namespace vok {

// The recipe `vok apply` follows, as read, with what its notes say.
struct RecipeInput {
  std::shared_ptr<const ByteBuffer> bytes;  // its text, decompressed when in a container
  Container container = Container::none;
  Recipe recipe;
  MadeNotes notes;
  MadeVerdict made;  // whole, not made, or edited (a warning); never cut_off
};

// Reads the recipe in `stored`, the bytes of the file at `path` (named `name` in messages),
// decompressed when they are in a container (read_recipe_file, on up to `threads` threads),
// and judges it by its notes. Throws the container's failures; Failure (bad_data):
// "<name>: not a recipe: it holds binary data" for binary data (is_binary_data);
// the reader's failure, with the advice to save it without one when the text starts with a
// byte-order mark; "<name>:<line>: the recipe ends here without its end line: it was cut off"
// (about the last line) when vok make's end line is missing.
RecipeInput read_recipe_input(ByteBuffer stored, const std::string& path, const std::string& name,
                              int threads);

}  // namespace vok
