#pragma once

#include <string>
#include <string_view>

#include "recipe/observer.h"
#include "recipe/recipe.h"

namespace vok {

// Reads the recipe file at `path` whole and returns what it says.
// Throws Failure: no_input when the file cannot be read; bad_data at the first line that
// cannot be accepted, with the message "<path>:<line>: <what is wrong>".
// `observer`, when given, hears of what the reader accepts but drops (see RecipeObserver);
// apply-vok passes none, and then the reader costs one untaken branch per line more.
Recipe parse_vok(const std::string& path, RecipeObserver* observer = nullptr);

// Reads recipe text (any bytes; invalid UTF-8 becomes U+FFFD). `source` names the text in
// failure messages, in place of a path. Throws Failure (bad_data) as parse_vok does.
Recipe parse_vok_text(std::string_view bytes, std::string_view source,
                      RecipeObserver* observer = nullptr);

}  // namespace vok
