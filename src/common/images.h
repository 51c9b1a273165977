#pragma once

#include <array>

#include "common/build_options.h"
#include "common/byte_buffer.h"

namespace vok {

// The eight disk images of a run, held whole and never changed; disks[n - 1] is disk n.
using DiskSet = std::array<ByteBuffer, disk_count>;

// The image being rebuilt: exactly rom_size bytes from creation to writing, zero where no
// record writes.
using Image = ByteBuffer;

}  // namespace vok
