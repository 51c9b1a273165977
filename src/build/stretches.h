// The image built a stretch at a time on the cores and handed, stretch by stretch in image
// order, to the consumers that hash, write or compare it, never held whole; portable.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// The length of a stretch unless asked otherwise: one huge page, small enough that the
// stretches in flight on many cores stay a few tens of MiB, large enough that a stretch
// costs little beyond its bytes.
inline constexpr std::size_t default_stretch_size = std::size_t{2} << 20;

// Which records make which stretch of the image. A record that covers a stretch whole hides
// every earlier one there, so for each stretch it keeps the last record that covers it
// whole, and the records whose first or last stretch it is, in recipe order, of which those
// after that one are applied: at most two entries a record, however long the records are,
// found in one pass over them.
class StretchPlan {
 public:
  // Made on up to `threads` threads. REQUIRES: rom_size == compute_image_size(records) and
  // stretch_size > 0.
  StretchPlan(std::span<const Record> records, std::uint64_t rom_size,
              std::size_t stretch_size = default_stretch_size, int threads = 1);

  std::size_t count() const { return full_.size(); }
  std::uint64_t rom_size() const { return rom_size_; }
  std::uint64_t offset(std::size_t index) const { return index * std::uint64_t{stretch_size_}; }
  // The length of stretch `index`: stretch_size, or less for the last.
  std::size_t length(std::size_t index) const;

  // Writes stretch `index` of the image into `out` (length(index) bytes): the bytes that
  // assemble_image gives there, whatever `out` held. Throws Failure as assemble_image does
  // for a record that it would reject.
  void build(std::size_t index, const DiskSet& disks, std::span<std::uint8_t> out) const;

 private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::span<const Record> records_;
  std::uint64_t rom_size_;
  std::size_t stretch_size_;
  std::vector<std::size_t> full_;  // per stretch: the last record covering it whole
  // Per chunk of records, then per stretch: the records of the chunk whose first or last
  // stretch it is, in order; the chunks in record order.
  std::vector<std::vector<std::vector<std::size_t>>> partial_;
};

// What one consumer does with the image: called with each stretch in image order (`offset`
// is its first byte's place in the image), one call at a time, beside the other consumers and
// the assembly of the stretches after it. The bytes are valid for the call only.
using StretchLane = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;

struct StretchOptions {
  int threads = 1;  // this one included
  // 0: chosen for the image, default_stretch_size but for small images, which get shorter
  // stretches so that the lanes start soon and the stretches in flight stay in the cache.
  std::size_t stretch_size = 0;
  // When given and set, no stretch is started any more: the build returns early, its
  // lanes not given the rest (for a build whose outcome was judged meanwhile not to count).
  const std::atomic<bool>* stop = nullptr;
};

// The stretch length for an image of `rom_size` bytes when none is asked for.
std::size_t stretch_size_for(std::uint64_t rom_size);

// Builds the image of `records` over `disks` a stretch at a time on up to `options.threads`
// threads and hands every stretch to each of `lanes`, in image order. A few stretches a
// thread are held at once, in memory made once and used again; the image never is whole.
// With `options.stop` set meanwhile, it returns without handing over the rest. The first
// exception that a lane or the assembly throws stops the others, and is rethrown
// here once every thread has stopped. With one thread: each stretch is built, then handed to
// each lane in turn.
// REQUIRES: rom_size == compute_image_size(records) > 0. Throws Failure (no_memory) when the
// stretches' memory cannot be had.
void build_in_stretches(std::span<const Record> records, const DiskSet& disks,
                        std::uint64_t rom_size, std::span<const StretchLane> lanes,
                        const StretchOptions& options = {});

}  // namespace vok
