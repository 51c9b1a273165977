// The index of the disks' 16-byte windows, with a Bloom filter, through which `vok make` finds
// where a stretch of the image may come from.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/memory.h"
#include "common/progress_sink.h"

namespace vok {

// Where a stretch of the image may come from: the disks that the index covers, laid end to
// end. `disk` is the disk's number (1 to 8) as a record names it.
struct IndexedDisk {
  int disk = 0;
  std::span<const std::uint8_t> bytes;
};

// An index of the disks' 16-byte windows at the first `image_step` offsets of every
// `stride` bytes of each disk, for an image looked up at every image_step-th offset: any
// common stretch of stride + 15 bytes or more between the image and a disk then holds an
// image offset that is looked up whose window is indexed (of the offsets looked up in its
// first stride bytes, image_step apart, one meets a disk offset whose remainder by the
// stride is below image_step). With an image much larger than the disks, more windows and
// fewer lookups cost less than one window a stride and a lookup at every offset.
// Windows of one repeated byte are left out (runs are found directly), and a bucket keeps at
// most `bucket_cap` windows, the first ones in disk order.
class DiskIndex {
 public:
  static constexpr std::size_t window = 16;
  static constexpr std::size_t bucket_cap = 16;

  // Indexes `disks` (kept by reference: they must outlive the index). The stride is 16,
  // doubled until the index takes at most `memory_limit` bytes. The image step is 1, doubled
  // (up to the stride) while the image of `image_size` bytes is enough larger than the disks
  // for it to pay and the index still fits `memory_limit`. Built on up to `threads` threads;
  // the index is the same whatever their number.
  // `progress`, when given, hears how far the two passes over the disks' bytes have come
  // (twice their size in all).
  DiskIndex(std::vector<IndexedDisk> disks, std::uint64_t memory_limit, int threads = 1,
            ProgressSink* progress = nullptr, std::uint64_t image_size = 0);

  std::size_t stride() const { return stride_; }
  // The image offsets to look up are the multiples of this.
  std::size_t image_step() const { return image_step_; }
  // The length of a common stretch that is always found: stride + window - 1.
  std::size_t guaranteed_match() const { return stride_ + window - 1; }
  std::uint64_t memory() const;
  const std::vector<IndexedDisk>& disks() const { return disks_; }

  // Inline: the image is hashed at every offset.
  static std::uint64_t hash(const std::uint8_t* window_start) {
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, window_start, sizeof low);
    std::memcpy(&high, window_start + 8, sizeof high);
    std::uint64_t h = low * 0x9E3779B97F4A7C15ull;
    h ^= std::rotl(high * 0xC2B2AE3D27D4EB4Full, 31);
    h *= 0x165667B19E3779F9ull;
    return h ^ (h >> 32);
  }

  // Starts fetching what lookup(h) reads first.
  void prefetch(std::uint64_t h) const { __builtin_prefetch(&filter_[filter_word(h)]); }

  // False when no indexed window has the hash `h`; true when one may have it.
  bool may_hold(std::uint64_t h) const {
    const std::uint64_t bits = filter_bits(h);
    return (filter_[filter_word(h)] & bits) == bits;
  }

  // Calls found(disk index in disks(), disk offset) for each indexed window whose hash is
  // `h` or shares its bucket; the caller verifies the bytes.
  template <typename Found>
  void lookup(std::uint64_t h, Found&& found) const {
    if (!may_hold(h)) return;
    const std::size_t bucket = static_cast<std::size_t>(h >> bucket_shift_);
    for (std::uint32_t at = starts_[bucket]; at < starts_[bucket + 1]; ++at) {
      const std::uint64_t offset = slot_offset(entries_[at]);
      const std::size_t d = disk_of(offset);
      found(d, offset - disk_starts_[d]);
    }
  }

 private:
  // The filter is a Bloom filter blocked in 64-bit words: four bits of one word per window,
  // which keeps false hits (each costs a miss in the bucket and one on the disk) rare.
  std::size_t filter_word(std::uint64_t h) const {
    // Four buckets share a word, so that a range of buckets owns its words.
    return static_cast<std::size_t>((h >> bucket_shift_) >> 2 & filter_mask_);
  }
  static std::uint64_t filter_bits(std::uint64_t h) {
    return (std::uint64_t{1} << (h & 63)) | (std::uint64_t{1} << ((h >> 6) & 63)) |
           (std::uint64_t{1} << ((h >> 12) & 63)) | (std::uint64_t{1} << ((h >> 18) & 63));
  }
  std::size_t disk_of(std::uint64_t offset) const;
  // Where window slot `slot` starts in the disks laid end to end: image_step slots a stride.
  std::uint64_t slot_offset(std::uint64_t slot) const {
    return slot / image_step_ * stride_ + slot % image_step_;
  }
  class ChunkHashes;
  struct Passes;
  std::uint64_t slot_count() const;
  std::uint64_t bucket_count() const { return std::uint64_t{1} << (64 - bucket_shift_); }

  // The phases of construction, in order.
  void lay_out(std::uint64_t total, std::uint64_t memory_limit, std::uint64_t image_size);
  LargeVector<std::uint8_t> count_windows(const Passes& passes) const;
  void place_windows(const Passes& passes, LargeVector<std::uint8_t>& counts);
  template <typename Take>
  void each_bucket_part(const Passes& passes, std::uint64_t pass, const Take& take) const;

  std::vector<IndexedDisk> disks_;
  std::vector<std::uint64_t> disk_starts_;  // each disk's offset in the concatenation, rounded
  std::size_t stride_ = 16;
  std::size_t image_step_ = 1;
  int bucket_shift_ = 63;
  std::uint64_t filter_mask_ = 0;
  LargeVector<std::uint32_t> starts_;   // bucket b holds entries_[starts_[b] .. starts_[b+1])
  LargeVector<std::uint32_t> entries_;  // window slots (slot_offset)
  LargeVector<std::uint64_t> filter_;   // may a window have this hash? 16 bits per bucket
};

}  // namespace vok
