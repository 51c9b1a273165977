#pragma once

#include <array>
#include <cstdint>

#include "common/build_options.h"
#include "common/byte_buffer.h"

namespace vok {

// The eight disk images of a run, held whole and never changed; (*this)[n - 1] is disk n.
// Where the bytes came from is not its business: disks loaded from files are LoadedDisks
// (build/disks.h), which keep their sources.
struct DiskSet : std::array<ByteBuffer, disk_count> {
  // Disk `number`, or nullptr when no disk has that number (1 to 8 have).
  const ByteBuffer* find(std::int64_t number) const;
};

// The image being rebuilt: exactly rom_size bytes from creation to writing, zero where no
// record writes.
using Image = ByteBuffer;

}  // namespace vok
