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

DiskIndex::DiskIndex(std::vector<IndexedDisk> disks, std::uint64_t memory_limit, int threads)
    : disks_(std::move(disks)) {
  std::uint64_t total = 0;
  for (const IndexedDisk& disk : disks_) total += disk.bytes.size();
  while (index_memory(total / stride_) > memory_limit && stride_ < (std::size_t{1} << 20)) {
    stride_ *= 2;
  }
  std::uint64_t start = 0;
  for (const IndexedDisk& disk : disks_) {
    disk_starts_.push_back(start);
    start = round_up(start + disk.bytes.size(), stride_);
  }
  const std::uint64_t buckets = std::bit_ceil(std::max<std::uint64_t>(total / stride_, 1));
  bucket_shift_ = 64 - std::countr_zero(buckets);
  if (bucket_shift_ == 64) bucket_shift_ = 63;  // one bucket: h >> 63 may be 1, so two
  const std::uint64_t bucket_count = std::uint64_t{1} << (64 - bucket_shift_);
  const std::uint64_t filter_words = std::max<std::uint64_t>(buckets / 4, 1);
  filter_mask_ = filter_words - 1;
  filter_.assign(filter_words, 0);
  // Two passes in disk order: count (capped), then place; the same disks give the same index.
  // Each thread takes a range of buckets (and their filter words) and passes over every
  // window, so no two threads write the same memory and the order within a bucket is fixed.
  const std::size_t parts = static_cast<std::size_t>(std::max(threads, 1));
  const auto part_range = [&](std::size_t part) {
    const auto edge = [&](std::size_t p) { return bucket_count * p / parts & ~std::uint64_t{3}; };
    return std::pair{edge(part), part + 1 == parts ? bucket_count : edge(part + 1)};
  };
  std::vector<std::uint32_t> counts(bucket_count + 1, 0);
  parallel_for(parts, threads, [&](std::size_t part) {
    // Named copies, not a structured binding: clang 14 cannot capture those in a lambda.
    const std::uint64_t low = part_range(part).first;
    const std::uint64_t high = part_range(part).second;
    for_each_window([&](std::uint64_t h, std::uint64_t) {
      const std::uint64_t b = h >> bucket_shift_;
      if (b >= low && b < high && counts[b] < bucket_cap) ++counts[b];
    });
  });
  starts_.assign(bucket_count + 1, 0);
  for (std::uint64_t b = 0; b < bucket_count; ++b) starts_[b + 1] = starts_[b] + counts[b];
  entries_.resize(starts_[bucket_count]);
  std::fill(counts.begin(), counts.end(), 0);
  parallel_for(parts, threads, [&](std::size_t part) {
    const std::uint64_t low = part_range(part).first;
    const std::uint64_t high = part_range(part).second;
    for_each_window([&](std::uint64_t h, std::uint64_t offset) {
      const std::uint64_t b = h >> bucket_shift_;
      if (b < low || b >= high || counts[b] == bucket_cap) return;
      entries_[starts_[b] + counts[b]++] = static_cast<std::uint32_t>(offset / stride_);
      filter_[filter_word(h)] |= filter_bits(h);
    });
  });
}

template <typename Visit>
void DiskIndex::for_each_window(Visit&& visit) const {
  for (std::size_t d = 0; d < disks_.size(); ++d) {
    const std::span<const std::uint8_t> bytes = disks_[d].bytes;
    for (std::size_t at = 0; at + window <= bytes.size(); at += stride_) {
      if (one_repeated_byte(bytes.data() + at)) continue;
      visit(hash(bytes.data() + at), disk_starts_[d] + at);
    }
  }
}

std::size_t DiskIndex::disk_of(std::uint64_t offset) const {
  const auto after = std::upper_bound(disk_starts_.begin(), disk_starts_.end(), offset);
  return static_cast<std::size_t>(after - disk_starts_.begin()) - 1;
}

std::uint64_t DiskIndex::memory() const {
  return entries_.size() * 4 + starts_.size() * 4 + filter_.size() * 8;
}

}  // namespace vok
