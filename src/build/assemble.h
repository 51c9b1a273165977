// Step 7 of a run, the image assembled from its records over byte spans, whole or a window at
// a time, telling the caller of each record applied; the portable core of the build.

#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// What assembly tells its caller of each record right after applying it, in recipe order
// (the trace lines are printed from here, see build/trace.h). May be empty.
using AppliedRecord = std::function<void(const Record&)>;

// Builds the image: `rom_size` zero bytes, then each record's bytes in recipe order, a later
// record replacing what an earlier one wrote; `applied` hears of each record once applied.
// REQUIRES: rom_size == compute_image_size(records), so every record fits the image and
// has no negative field.
// Throws Failure: no_memory when the image cannot be had; bad_data about the record's line
// for a COPY whose disk number is outside 1 to 8 or whose source range is not wholly inside
// its disk ("COPY: source range runs past the end of disk 2: ..."; earlier records stay
// applied and traced).
Image assemble_image(std::span<const Record> records, const DiskSet& disks, std::int64_t rom_size,
                     const AppliedRecord& applied);

// assemble_image into `image`, memory made beforehand (see ImageAhead): the same bytes,
// calls and failures. REQUIRES: `image` holds compute_image_size(records) zero bytes.
Image assemble_image(std::span<const Record> records, const DiskSet& disks, Image image,
                     const AppliedRecord& applied);

// Applies `records` in order to the bytes [begin, begin + window.size()) of an image held in
// `window`, each clipped to that range, on top of what the window holds: called on a zeroed
// window with every record, it gives those bytes of the image that assemble_image would
// build, without a buffer of the image's size. Uses the same per-record code.
// REQUIRES: every record has no negative field. Throws Failure (bad_data) as assemble_image
// does for a COPY, whether or not the record falls inside the window.
void apply_to_window(std::span<const Record> records, const DiskSet& disks, std::int64_t begin,
                     std::span<std::uint8_t> window);

// apply_to_window of one record.
void apply_to_window(const Record& record, const DiskSet& disks, std::int64_t begin,
                     std::span<std::uint8_t> window);

// The trace line of one record, e.g. "COPY   @0x001000 <= disk2@0x000200 len=0x100".
std::string trace_line(const Record& record);

}  // namespace vok
