// What the options of the commands that find disks by their digests (vok apply, vok check).

#include "cli/vok_command.h"

namespace vok {

DiskSearchOptions disk_search_options(const ParsedArguments& parsed) {
  DiskSearchOptions options;
  options.places = parsed.values("disks");
  for (const std::string& place : options.places) {
    if (place.empty()) throw UsageError{"option '--disks' needs a file or folder name, got ''", ""};
  }
  options.cache = !parsed.given("no-cache");
  return options;
}

}  // namespace vok
