// Step 7 with -v's trace lines, the assembly as the programs call it on the platform.

#pragma once

// The trace lines of a run: assembly with each record's line printed on standard output.

#include <cstdint>
#include <span>

#include "build/assemble.h"
#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// assemble_image; with `verbose`, prints each record's trace line (trace_line) on standard
// output right after applying it, so that the lines of the records before a failing one are
// out before the failure. Throws Failure as assemble_image does.
Image assemble_image(std::span<const Record> records, const DiskSet& disks, std::int64_t rom_size,
                     bool verbose);
Image assemble_image(std::span<const Record> records, const DiskSet& disks, Image image,
                     bool verbose);

}  // namespace vok
