// The disk index built in two passes over chunks of window hashes on the threads, windows put
// a cache-sized group of buckets at a time, with its stride and image step laid out to fit.

#include "make/disk_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/parallel.h"

namespace vok {
namespace {

std::uint64_t load64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

bool one_repeated_byte(const std::uint8_t* at) {
  const std::uint64_t first = load64(at);
  return first == load64(at + 8) && first == std::uint64_t{at[0]} * 0x0101010101010101ull;
}

std::uint64_t round_up(std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; }

// Bytes per window: its entry, a bucket start (one bucket per window, rounded up to a power
// of two) and 16 filter bits.
std::uint64_t index_memory(std::uint64_t windows) {
  const std::uint64_t buckets = std::bit_ceil(std::max<std::uint64_t>(windows, 1));
  return windows * 4 + buckets * 4 + buckets * 2;
}

}  // namespace

// The hashes of one chunk of window slots (slot k starts at slot_offset(k) of the disks laid
// end to end); slots past a disk's end and windows of one repeated byte hold none. The
// chunk's windows are also put in order of their bucket group (about 16K buckets each), slot
// order kept within a group: the passes then go through the buckets' memory a group at a
// time, each group's part small enough to stay in the processor's cache, instead of at
// random through all of it. A chunk holds millions of windows, so that a group gets many.
class DiskIndex::ChunkHashes {
 public:
  static constexpr std::uint64_t size = std::uint64_t{1} << 21;

  ChunkHashes(const DiskIndex& index, int threads)
      : index_(index),
        parts_(static_cast<std::size_t>(std::max(threads, 1))),
        slots_(index.slot_count()) {
    hashes_.resize(std::min(size, slots_));
    valid_.resize(hashes_.size());
    ordered_hashes_.resize(hashes_.size());
    ordered_slots_.resize(hashes_.size());
    const int bucket_bits = 64 - index.bucket_shift_;
    group_bits_ = std::clamp(bucket_bits - 14, 0, 12);
    group_shift_ = 64 - group_bits_;
    next_.assign(parts_ * groups(), 0);
    group_starts_.assign(groups() + 1, 0);
  }

  std::uint64_t slots() const { return slots_; }
  std::size_t groups() const { return std::size_t{1} << group_bits_; }

  // Hashes slots [first, first + size) and orders their windows by group, the threads
  // sharing the work; nothing to do when the chunk already holds those slots.
  void hash(std::uint64_t first) {
    if (count_ != 0 && first == first_) return;  // disks in one chunk: both passes share it
    first_ = first;
    count_ = std::min(size, slots_ - first);
    std::fill(next_.begin(), next_.end(), 0);
    parallel_for(parts_, static_cast<int>(parts_), [&](std::size_t part) {
      std::uint32_t* counts = next_.data() + part * groups();
      const std::uint64_t begin = first + part_begin(part);
      const std::uint64_t end = first + part_begin(part + 1);
      std::size_t d = index_.disk_of(index_.slot_offset(begin));
      for (std::uint64_t slot = begin; slot < end; ++slot) {
        const std::uint64_t offset = index_.slot_offset(slot);
        while (d + 1 < index_.disk_starts_.size() && index_.disk_starts_[d + 1] <= offset) ++d;
        const std::span<const std::uint8_t> bytes = index_.disks_[d].bytes;
        const std::uint64_t at = offset - index_.disk_starts_[d];
        const bool valid = at + window <= bytes.size() && !one_repeated_byte(bytes.data() + at);
        valid_[slot - first] = valid;
        if (!valid) continue;
        const std::uint64_t h = DiskIndex::hash(bytes.data() + at);
        hashes_[slot - first] = h;
        ++counts[group_of(h)];
      }
    });
    // Each part's windows of a group go after the earlier parts' ones: slot order.
    std::uint32_t at = 0;
    for (std::size_t g = 0; g < groups(); ++g) {
      group_starts_[g] = at;
      for (std::size_t part = 0; part < parts_; ++part) {
        std::uint32_t& next = next_[part * groups() + g];
        const std::uint32_t count = next;
        next = at;
        at += count;
      }
    }
    group_starts_[groups()] = at;
    parallel_for(parts_, static_cast<int>(parts_), [&](std::size_t part) {
      std::uint32_t* next = next_.data() + part * groups();
      for (std::uint64_t i = part_begin(part); i < part_begin(part + 1); ++i) {
        if (!valid_[i]) continue;
        const std::uint64_t h = hashes_[i];
        const std::uint32_t to = next[group_of(h)]++;
        ordered_hashes_[to] = h;
        ordered_slots_[to] = static_cast<std::uint32_t>(i);
      }
    });
  }

  // Calls visit(hash, slot) for each window of groups [low, high), group by group, each in
  // slot order.
  template <typename Visit>
  void for_each(std::size_t low, std::size_t high, Visit&& visit) const {
    for (std::uint32_t k = group_starts_[low]; k < group_starts_[high]; ++k) {
      visit(ordered_hashes_[k], first_ + ordered_slots_[k]);
    }
  }

 private:
  std::uint64_t part_begin(std::size_t part) const { return count_ * part / parts_; }
  std::size_t group_of(std::uint64_t h) const {
    return group_bits_ == 0 ? 0 : static_cast<std::size_t>(h >> group_shift_);
  }

  const DiskIndex& index_;
  std::size_t parts_;
  std::uint64_t slots_;
  int group_bits_ = 0;
  int group_shift_ = 64;
  std::uint64_t first_ = 0;
  std::uint64_t count_ = 0;  // 0 until the first hash(): no chunk holds slots yet
  LargeVector<std::uint64_t> hashes_;
  LargeVector<std::uint8_t> valid_;
  LargeVector<std::uint64_t> ordered_hashes_;  // the windows by group: their hashes
  LargeVector<std::uint32_t> ordered_slots_;   // and their slots in the chunk
  std::vector<std::uint32_t> next_;  // per part and group: a count, then where the next goes
  std::vector<std::uint32_t> group_starts_;
};

// How the two passes over the windows run: on how many threads, telling whom, over how many
// bytes of disks, with which chunk's memory (made once for both).
struct DiskIndex::Passes {
  int threads;
  ProgressSink* progress;
  std::uint64_t total;
  ChunkHashes& chunk;
};

DiskIndex::DiskIndex(std::vector<IndexedDisk> disks, std::uint64_t memory_limit, int threads,
                     ProgressSink* progress, std::uint64_t image_size)
    : disks_(std::move(disks)) {
  std::uint64_t total = 0;
  for (const IndexedDisk& disk : disks_) total += disk.bytes.size();
  lay_out(total, memory_limit, image_size);
  // Two passes in disk order: count (capped), then place; the same disks give the same index.
  ChunkHashes chunk(*this, threads);
  const Passes passes{threads, progress, total, chunk};
  LargeVector<std::uint8_t> counts = count_windows(passes);
  place_windows(passes, counts);
}

// The stride (doubled until the index fits `memory_limit`), the image step, where each disk
// starts, and the buckets and filter words for image_step windows a stride.
// A window costs its place in the index (two passes of scattered writes) about as much as
// `window_over_lookup` lookups of image offsets (a hash and a filter word each), so the step
// is doubled while step * step * window_over_lookup * total <= stride * image_size: the
// lookups it spares outnumber the windows it adds.
void DiskIndex::lay_out(std::uint64_t total, std::uint64_t memory_limit, std::uint64_t image_size) {
  constexpr std::uint64_t window_over_lookup = 11;
  while (index_memory(total / stride_) > memory_limit && stride_ < (std::size_t{1} << 20)) {
    stride_ *= 2;
  }
  while (image_step_ < stride_) {
    const std::uint64_t step = image_step_ * 2;
    if (step * step * window_over_lookup * total > stride_ * image_size ||
        index_memory(total / stride_ * step) > memory_limit) {
      break;
    }
    image_step_ = step;
  }
  std::uint64_t start = 0;
  for (const IndexedDisk& disk : disks_) {
    disk_starts_.push_back(start);
    start = round_up(start + disk.bytes.size(), stride_);
  }
  const std::uint64_t buckets =
      std::bit_ceil(std::max<std::uint64_t>(total / stride_ * image_step_, 1));
  bucket_shift_ = 64 - std::countr_zero(buckets);
  if (bucket_shift_ == 64) bucket_shift_ = 63;  // one bucket: h >> 63 may be 1, so two
  const std::uint64_t filter_words = std::max<std::uint64_t>(buckets / 4, 1);
  filter_mask_ = filter_words - 1;
  filter_.assign(filter_words, 0);
}

// One pass over every window: each chunk's hashes are made and ordered by bucket group with
// the threads sharing the chunk; then each thread takes a range of groups (so no two threads
// write the same memory) and goes through its windows group by group, in slot order within
// a group, so the order within a bucket is disk order. take(hash, bucket, slot) for each.
template <typename Take>
void DiskIndex::each_bucket_part(const Passes& passes, std::uint64_t pass, const Take& take) const {
  const std::size_t parts = static_cast<std::size_t>(std::max(passes.threads, 1));
  ChunkHashes& chunk = passes.chunk;
  const std::size_t groups = chunk.groups();
  const std::uint64_t pass_start = pass * passes.total;
  for (std::uint64_t first = 0; first < chunk.slots(); first += ChunkHashes::size) {
    chunk.hash(first);
    parallel_for(parts, passes.threads, [&](std::size_t part) {
      chunk.for_each(
          groups * part / parts, groups * (part + 1) / parts,
          [&](std::uint64_t h, std::uint64_t slot) { take(h, h >> bucket_shift_, slot); });
    });
    if (passes.progress != nullptr) {
      const std::uint64_t bytes = slot_offset(first + ChunkHashes::size);
      passes.progress->update(pass_start + std::min(bytes, passes.total));
    }
  }
}

// The first pass: how many windows each bucket keeps (at most bucket_cap).
LargeVector<std::uint8_t> DiskIndex::count_windows(const Passes& passes) const {
  LargeVector<std::uint8_t> counts(bucket_count() + 1, 0);
  each_bucket_part(passes, 0, [&](std::uint64_t, std::uint64_t b, std::uint64_t) {
    if (counts[b] < bucket_cap) ++counts[b];
  });
  return counts;
}

// The second pass: each bucket's windows in disk order, and their filter bits.
void DiskIndex::place_windows(const Passes& passes, LargeVector<std::uint8_t>& counts) {
  const std::uint64_t buckets = bucket_count();
  starts_.assign(buckets + 1, 0);
  for (std::uint64_t b = 0; b < buckets; ++b) starts_[b + 1] = starts_[b] + counts[b];
  entries_.resize(starts_[buckets]);
  std::fill(counts.begin(), counts.end(), 0);
  each_bucket_part(passes, 1, [&](std::uint64_t h, std::uint64_t b, std::uint64_t slot) {
    if (counts[b] == bucket_cap) return;
    entries_[starts_[b] + counts[b]++] = static_cast<std::uint32_t>(slot);
    filter_[filter_word(h)] |= filter_bits(h);
  });
}

std::uint64_t DiskIndex::slot_count() const {
  if (disks_.empty()) return 0;
  return (disk_starts_.back() + disks_.back().bytes.size() + stride_ - 1) / stride_ * image_step_;
}

std::size_t DiskIndex::disk_of(std::uint64_t offset) const {
  const auto after = std::upper_bound(disk_starts_.begin(), disk_starts_.end(), offset);
  return static_cast<std::size_t>(after - disk_starts_.begin()) - 1;
}

std::uint64_t DiskIndex::memory() const {
  return entries_.size() * 4 + starts_.size() * 4 + filter_.size() * 8;
}

}  // namespace vok
