// The eight disks of a run (DiskSet) and the image being rebuilt (Image), as the portable
// core sees them: byte buffers, with no word of where they came from.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/build_options.h"
#include "common/byte_buffer.h"

namespace vok {

// The eight disk images of a run, held whole and never changed; (*this)[n - 1] is disk n.
// Where the bytes came from is not its business: disks loaded from files are LoadedDisks
// (build/disks.h), which keep their sources.
struct DiskSet : std::array<ByteBuffer, disk_count> {
  // Disk `number`, or nullptr when no disk has that number (1 to 8 have).
  const ByteBuffer* find(std::int64_t number) const;

  // The SHA-256 of a disk's bytes, when whoever loaded them hashed exactly those bytes on the
  // way (a disk found by its digest), so that the report's digest is not computed twice.
  std::array<std::optional<std::string>, disk_count> digests;
};

// The image being rebuilt: exactly rom_size bytes from creation to writing, zero where no
// record writes.
using Image = ByteBuffer;

}  // namespace vok
