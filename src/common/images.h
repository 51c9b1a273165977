#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/build_options.h"
#include "common/byte_buffer.h"

namespace vok {

// The eight disk images of a run, held whole and never changed; (*this)[n - 1] is disk n.
struct DiskSet : std::array<ByteBuffer, disk_count> {
  // Disk `number`, or nullptr when no disk has that number (1 to 8 have).
  const ByteBuffer* find(std::int64_t number) const;

  // Disk `number` as a recipe line names it. Throws Failure (bad_data) about recipe line
  // `line`, "<named_by>: disk number <number> is outside 1 to 8", when no disk has that
  // number; `named_by` is the line's keyword ("COPY", "DISK_SHA256").
  const ByteBuffer& numbered(std::int64_t number, std::string_view named_by,
                             std::uint64_t line) const;
};

// The image being rebuilt: exactly rom_size bytes from creation to writing, zero where no
// record writes.
using Image = ByteBuffer;

}  // namespace vok
