#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/build_options.h"
#include "common/byte_buffer.h"
#include "common/mapped_file.h"

namespace vok {

// The eight disk images of a run, held whole and never changed; (*this)[n - 1] is disk n.
// A disk mapped from its file has its source here, to see that the file stayed unchanged.
struct DiskSet : std::array<ByteBuffer, disk_count> {
  // Disk `number`, or nullptr when no disk has that number (1 to 8 have).
  const ByteBuffer* find(std::int64_t number) const;

  std::array<std::optional<MappedSource>, disk_count> sources;

  // The SHA-256 of a disk's bytes, when whoever loaded them hashed exactly those bytes on the
  // way (a disk found by its digest), so that the report's digest is not computed twice.
  std::array<std::optional<std::string>, disk_count> digests;

  // Throws Failure (no_input) "disk N '<path>' changed while it was being read" for the
  // first mapped disk that a read found truncated, or, with `check_stamps`, whose file's
  // size or times are no longer those it had when mapped. Reads of the disks go between
  // their loading and this check: the one after the last read of a run checks the stamps.
  void check_unchanged(bool check_stamps) const;
};

// The image being rebuilt: exactly rom_size bytes from creation to writing, zero where no
// record writes.
using Image = ByteBuffer;

}  // namespace vok
