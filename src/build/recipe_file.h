#pragma once

// The recipe as a run reads it: from its file.

#include <string>

#include "recipe/observer.h"
#include "recipe/reader.h"
#include "recipe/recipe.h"

namespace vok {

// Reads the recipe file at `path` whole and returns what it says.
// Throws Failure: no_input when the file cannot be read; bad_data at the first line that
// cannot be accepted, with the message "<path>:<line>: <what is wrong>".
// `observer`, when given, hears of what the reader accepts but drops (see RecipeObserver);
// apply-vok passes none. With an observer every line is read by the full grammar, which
// is the one that tells the observer what it drops.
Recipe parse_vok(const std::string& path, RecipeObserver* observer = nullptr);

}  // namespace vok
