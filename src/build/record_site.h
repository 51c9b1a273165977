#pragma once

#include <string>
#include <string_view>

#include "recipe/recipe.h"

namespace vok {

// The front of a diagnostic about one record: "<recipe path>:<line>: <KIND>: ".
std::string record_site(std::string_view recipe_path, const Record& record);

// The front of a diagnostic about a recipe line: "<recipe path>:<line>: ", or "" when the
// path or the line is unknown.
std::string recipe_site(std::string_view recipe_path, std::uint64_t line);

}  // namespace vok
