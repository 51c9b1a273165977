#include "build/disks.h"

#include <cassert>

#include "common/file_io.h"

namespace vok {

DiskSet load_disks(std::span<const std::string> disk_paths) {
  assert(disk_paths.size() == disk_count);
  DiskSet disks;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    disks[i] = read(disk_paths[i], "disk " + std::to_string(i + 1));
  }
  return disks;
}

}  // namespace vok
