#pragma once

#include <span>
#include <string>

#include "common/images.h"

namespace vok {

// Loads the eight disk images whole, in order, disk 1 first; every disk is loaded, named by a
// record or not. Regular files are mapped from the page cache (see map_or_read); a run
// calls DiskSet::check_unchanged after reading them. REQUIRES: disk_paths.size() == 8.
// Throws Failure (no_input) "cannot read disk N '<path>': <reason>" at the first disk that
// cannot be read; the disks after it are not opened.
DiskSet load_disks(std::span<const std::string> disk_paths);

}  // namespace vok
