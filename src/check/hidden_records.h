// The records whose every byte later records overwrite, for `vok check`'s hidden_record
// warning.

#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "recipe/recipe.h"

namespace vok {

// The indices, in increasing order, of the records whose every byte later records overwrite:
// records that change nothing in the image. Records of length 0 are never listed (they
// write nothing but may set the image's size), and records with a negative field or an end
// past the largest size are skipped (the build rejects them).
// O(n log n): one sweep from the last record back, keeping the union of what later records
// cover as an ordered set of disjoint intervals.
std::vector<std::size_t> hidden_records(std::span<const Record> records);

}  // namespace vok
