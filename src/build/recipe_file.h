// Step 2 of a run on the platform: the recipe read from its file, plain for apply-vok, or
// decompressed from its container for vok.

#pragma once

// The recipe as a run reads it: from its file. apply-vok reads plain text alone (parse_vok);
// vok apply and vok check also read text kept in a compressed container (read_recipe_file).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/container.h"
#include "common/failure.h"
#include "recipe/observer.h"
#include "recipe/reader.h"
#include "recipe/recipe.h"

namespace vok {

// Reads the recipe file at `path` whole and returns what it says.
// Throws Failure: no_input when the file cannot be read; bad_data at the first line that
// cannot be accepted, with the message "<path>:<line>: <what is wrong>".
// `observer`, when given, hears of what the reader accepts but drops (see RecipeObserver);
// apply-vok passes none.
Recipe parse_vok(const std::string& path, RecipeObserver* observer = nullptr);

// A recipe file as vok reads it: its text, and how the file kept it.
struct RecipeFile {
  std::shared_ptr<const ByteBuffer> text;  // decompressed when in a container
  Container container = Container::none;
  std::uint64_t stored_size = 0;  // the bytes in the file (text->size() when none)
};

// A recipe file and what the reader made of its text.
struct ReadRecipeFile {
  RecipeFile file;
  Recipe recipe;  // what was read up to the rejected line, when one was
  // The reader's failure at the first line it could not accept (without an observer, or
  // when the observer asked it to fail); when the text is binary data (is_binary_data),
  // binary_recipe_failure instead, and `binary` is set.
  std::optional<Failure> rejected;
  bool binary = false;
};

// The recipe in the bytes `stored`, read from the file at `path` (as opened: "/dev/stdin" for
// standard input): decompressed when they start with a container's magic bytes (see
// decompress() for a container's failures, which come first: also when the text made before
// the damage has a line that the reader rejects), and read as parse_vok_text reads text
// (named `source` in messages, heard by `observer`). Plain text and a container that states
// no size are read whole, and a failure that quotes the text shares it rather than copying;
// a container whose headers state its size is read while it is decompressed, on two
// threads, a piece of whole lines at a time (PieceReader), with the same outcome, and a
// failure then copies the line it quotes. Up to `threads` decoders may share the work, and
// up to as many readers that of a large text read whole (TextSharing).
// Throws Failure for the container (bad_data, no_memory); the reader's failure comes back in
// `rejected`.
ReadRecipeFile read_recipe_file(ByteBuffer stored, const std::string& path, std::string_view source,
                                RecipeObserver* observer = nullptr, int threads = 1);

// read_recipe_file, with the recipe given back whole or its rejection thrown.
ReadRecipeFile parse_recipe_bytes(ByteBuffer stored, const std::string& path,
                                  std::string_view source, RecipeObserver* observer = nullptr,
                                  int threads = 1);

}  // namespace vok
