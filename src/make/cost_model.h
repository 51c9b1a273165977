// What `vok make` makes smallest and the price of each record under it, the raw printed
// length or the packed estimate of what a line adds to the compressed recipe.

#pragma once

#include <cstdint>
#include <span>

#include "common/memory.h"

namespace vok {

// What `vok make` makes smallest.
//   packed: the recipe once compressed (xz, zstd): each line priced by an estimate of what it
//           costs the compressor, and the records ordered for it (every COPY and RLE first,
//           then the LITERAL lines).
//   raw:    the recipe's text as it stands: each line priced by its exact length, records in
//           image order.
enum class Objective : std::uint8_t { packed, raw };

// No LITERAL record carries more data bytes than this.
constexpr std::uint64_t max_literal_bytes = 4096;

// The cost in recipe bytes of writing image[begin, begin + size) as LITERAL records of at
// most max_literal_bytes each, split from `begin` on.
std::uint64_t literal_stretch_cost(std::uint64_t begin, std::uint64_t size);

// Costs are whole numbers of units, 16 to the bit, so that both objectives add up exactly.
constexpr std::uint64_t cost_units_per_byte = 128;

// The price of records under one objective. Under `raw` every price is the exact length of the
// printed line times cost_units_per_byte. Under `packed` it is an estimate of what the line
// adds to the compressed recipe:
//   - a COPY or RLE line: a few bits for the line's shape, then its fields by their digits
//     (the image offset and the disk offset are mostly new to the compressor, the length
//     less so);
//   - a LITERAL line: a bit over a byte for its offset, then its bytes at their order-0 code
//     length within their 4 KiB block of the image (so zeros amid zeros, and text, cost
//     little, and random bytes a full byte and the hex form's share);
//   - the bytes of a patch inside a copy: changed bytes, a full byte each.
class CostModel {
 public:
  explicit CostModel(Objective objective) : objective_(objective) {}

  Objective objective() const { return objective_; }
  std::uint64_t copy(std::uint64_t rom_off, int d, std::uint64_t disk_off, std::uint64_t len) const;
  std::uint64_t rle(std::uint64_t rom_off, std::uint8_t byte, std::uint64_t len) const;
  // A LITERAL line of `size` changed bytes (a copy's patch).
  std::uint64_t patch(std::uint64_t rom_off, std::uint64_t size) const;
  // The LITERAL lines of image[begin, begin + size), split every max_literal_bytes from
  // `begin`, whose bytes cost `byte_cost` in all (from literal_byte_costs; unused under raw).
  std::uint64_t literal_stretch(std::uint64_t begin, std::uint64_t size,
                                std::uint64_t byte_cost) const;

 private:
  Objective objective_;
};

// A stretch of the image, [begin, end).
struct ImageRange {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// For each offset in `points` (sorted, each at most image.size()), the estimated cost of the
// image's bytes before it as LITERAL data under `packed`. `placed` (sorted, disjoint) are the
// stretches that copies and runs surely place: repeats of their bytes are not counted, since
// the compressor does not see them among the LITERAL lines. Worked out on up to `threads`
// threads; the result does not depend on their number.
LargeVector<std::uint64_t> literal_byte_costs(std::span<const std::uint8_t> image,
                                              std::span<const std::int64_t> points,
                                              std::span<const ImageRange> placed, int threads);

}  // namespace vok
