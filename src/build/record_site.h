#pragma once

#include <string>
#include <string_view>

#include "recipe/recipe.h"

namespace vok {

// The front of a diagnostic about one record: "<recipe path>:<line>: <KIND>: ".
std::string record_site(std::string_view recipe_path, const Record& record);

}  // namespace vok
