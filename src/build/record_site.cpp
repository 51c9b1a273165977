/*
 * Builds the location prefixes for messages, such as "a.vok:12: ".
 */
#include "build/record_site.h"

namespace vok {

std::string record_site(std::string_view recipe_path, const Record& record) {
  return std::string(recipe_path) + ":" + std::to_string(record.line) + ": " +
         kind_name(record.kind) + ": ";
}

std::string recipe_site(std::string_view recipe_path, std::uint64_t line) {
  if (recipe_path.empty() || line == 0) return "";
  return std::string(recipe_path) + ":" + std::to_string(line) + ": ";
}

}  // namespace vok
