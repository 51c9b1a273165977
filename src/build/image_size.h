// The sizing of the image from its records, step 6 of a run, in the portable core.

#pragma once

#include <cstdint>
#include <span>

#include "recipe/recipe.h"

namespace vok {

// The size of the image: the largest end (rom_off + length) of any record, records of
// length zero included, or 0 for no records.
// Throws Failure (bad_data) about the record's line ("<KIND>: negative 'len' (-1); ...") for
// a record with a negative rom_off, disk_off or len, or whose end is past the largest 64-bit
// size.
std::int64_t compute_image_size(std::span<const Record> records);

// The same, a chunk of records a thread on up to `threads` threads: the same size, or the
// same first failure.
std::int64_t compute_image_size(std::span<const Record> records, int threads);

}  // namespace vok
