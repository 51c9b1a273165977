// Step 4, the eight disks loaded in order, mapped or read whole, and the check that no mapped
// disk's file changed since.

#include "build/disks.h"

#include <cassert>
#include <utility>

#include "platform/file_read.h"

namespace vok {

LoadedDisks load_disks(std::span<const std::string> disk_paths) {
  assert(disk_paths.size() == disk_count);
  LoadedDisks disks;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    LoadedFile loaded = map_or_read(disk_paths[i], "disk " + std::to_string(i + 1));
    disks[i] = std::move(loaded.bytes);
    disks.sources[i] = std::move(loaded.source);
  }
  return disks;
}

void LoadedDisks::check_unchanged(bool check_stamps) const {
  for (const std::optional<MappedSource>& source : sources) {
    if (source) source->check_unchanged(check_stamps);
  }
}

}  // namespace vok
