#pragma once

#include <span>
#include <string>

#include "common/images.h"

namespace vok {

// Reads the eight disk images whole, in order, disk 1 first; every disk is read, named by a
// record or not. REQUIRES: disk_paths.size() == 8.
// Throws Failure (no_input) "cannot read disk N '<path>': <reason>" at the first disk that
// cannot be read; the disks after it are not opened.
DiskSet load_disks(std::span<const std::string> disk_paths);

}  // namespace vok
