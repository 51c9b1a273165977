/*
 * Loads the disk images in order into a DiskSet, keeping disk N's bytes and its source at the same
 * index, N - 1.
 */
#include "build/disks.h"

#include <cassert>
#include <utility>

#include "common/file_read.h"

namespace vok {

DiskSet load_disks(std::span<const std::string> disk_paths) {
  assert(disk_paths.size() == disk_count);
  DiskSet disks;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    LoadedFile loaded = map_or_read(disk_paths[i], "disk " + std::to_string(i + 1));
    disks[i] = std::move(loaded.bytes);
    disks.sources[i] = std::move(loaded.source);
  }
  return disks;
}

}  // namespace vok
