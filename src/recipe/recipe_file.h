#pragma once

// A recipe file as vok reads it: plain text, or text kept in a compressed container; and
// the one rule for a file that is no recipe at all, but binary data.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/compressed.h"
#include "recipe/observer.h"
#include "recipe/recipe.h"

namespace vok {

// A recipe file as read, and what its text says.
struct ParsedRecipeFile {
  DecompressedFile file;
  Recipe recipe;
};

// Reads the recipe at `path` (as opened: "/dev/stdin" for standard input) whole as read()
// does, decompresses it when it starts with a container's magic bytes (a plain recipe is
// kept as read, with no copy; see decompress() for a container's failures), and reads its
// text as parse_vok_text does (named `source` in messages, heard by `observer`). A container whose
// headers state its size is read while it is decompressed (on two threads, a piece of whole lines
// at a time: the reader takes each piece as it comes), with the same outcome: the container's
// failure when it is damaged (also when the text made before the damage has a line that
// the reader rejects), else the reader's; or, where the reader throws and the text is
// binary data (rejected_text_is_binary), that of binary data (fail_binary_recipe).
ParsedRecipeFile read_and_parse_recipe(const std::string& path, std::string_view source,
                                       RecipeObserver* observer = nullptr, int threads = 1);

// read_and_parse_recipe for the bytes `stored` read from the file at `path`.
ParsedRecipeFile parse_recipe_bytes(ByteBuffer stored, const std::string& path,
                                    std::string_view source, RecipeObserver* observer = nullptr,
                                    int threads = 1);

// Whether recipe text that the reader rejects, its first unreadable line being
// `first_unreadable` (1-based), is binary data rather than a recipe with a wrong line: the
// very first line is unreadable and the first 4 KiB hold a NUL byte. A recipe that starts
// with lines the reader accepts keeps its messages, whatever NUL bytes a later line holds.
bool is_binary_data(std::string_view text, std::uint64_t first_unreadable);

// The same, for text that the reader without an observer rejected: its first line is read
// again (only when a NUL byte lies in the first 4 KiB) to learn whether it is unreadable.
bool rejected_text_is_binary(std::string_view text);

// Throws Failure (bad_data) "cannot read recipe '<path>': not a recipe: it holds binary data".
[[noreturn]] void fail_binary_recipe(const std::string& path);

}  // namespace vok
