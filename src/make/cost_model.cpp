// The prices of records: exact printed lengths under raw, and under packed an estimate of the
// compressed recipe from digit counts, order-0 code lengths per block and repeats.

#include "make/cost_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/format.h"
#include "common/parallel.h"
#include "make/common_prefix.h"
#include "recipe/writer.h"

namespace vok {
namespace {

// The packed prices, in units (16 to the bit), fitted to what xz -9 and zstd -19 make of
// recipes of real filesystem and firmware images.
constexpr std::uint64_t line_shape = 4 * 16;         // keyword, keys, line break
constexpr std::uint64_t image_offset = 24 * 16;      // rom_off of a COPY or RLE line
constexpr std::uint64_t disk_number = 4 * 16;        // d
constexpr std::uint64_t disk_offset_digit = 58;      // each hex digit of disk_off
constexpr std::uint64_t length_digit = 4 * 16;       // each hex digit of len
constexpr std::uint64_t fill_byte = 4 * 16;          // RLE byte=0xff and the like
constexpr std::uint64_t literal_line = 20 * 16;      // a LITERAL line around its data
constexpr std::uint64_t changed_byte = 136;          // a patch byte: new, and in hex
constexpr std::size_t block_size = 4096;             // bytes priced by one histogram
constexpr std::uint32_t least_byte_cost = 1;         // zeros amid zeros still cost something
constexpr std::uint64_t random_block_cost = 7 * 16;  // a block dearer per byte looks random
constexpr std::int64_t min_repeat = 6;               // bytes a repeat must have to count
constexpr std::int64_t max_repeat = 4096;
constexpr std::uint32_t repeat_cost = 200;  // a match: its length and distance
// Bytes of blocks that are not random cost this share (in sixteenths) of their order-0 code
// length: the compressor's contexts do better than order 0 on code and tables.
constexpr std::uint32_t structured_share = 10;
constexpr double hex_share = 1.06;  // literal bytes in hex against the same bytes in binary
constexpr std::int64_t task_size = std::int64_t{1} << 20;  // a multiple of block_size

// code_length[count]: the order-0 code length, in units, of a byte that `count` of the
// block_size bytes of its block share, the hex form's share included.
const std::array<std::uint16_t, block_size + 1>& code_lengths() {
  static const std::array<std::uint16_t, block_size + 1> table = [] {
    std::array<std::uint16_t, block_size + 1> lengths{};
    for (std::size_t count = 1; count <= block_size; ++count) {
      const double bits = std::log2(static_cast<double>(block_size) / static_cast<double>(count));
      lengths[count] = static_cast<std::uint16_t>(std::max<double>(
          static_cast<double>(least_byte_cost), std::round(bits * 16 * hex_share)));
    }
    return lengths;
  }();
  return table;
}

// The cost of each byte value in image[begin, end), a block of at most block_size bytes, and
// whether the block looks like random bytes (then no repeat is looked for in it).
struct BlockPrices {
  std::array<std::uint32_t, 256> price{};
  std::uint64_t total = 0;  // of the block's bytes at these prices
  bool random = false;
};
BlockPrices block_prices(const std::uint8_t* begin, const std::uint8_t* end) {
  // Four tables, so that a run of one byte value does not wait on one counter.
  std::array<std::array<std::uint32_t, 256>, 4> counts{};
  const std::uint8_t* at = begin;
  for (; end - at >= 4; at += 4) {
    ++counts[0][at[0]];
    ++counts[1][at[1]];
    ++counts[2][at[2]];
    ++counts[3][at[3]];
  }
  for (; at != end; ++at) ++counts[0][*at];
  std::array<std::uint32_t, 256> count;
  for (std::size_t b = 0; b < 256; ++b) {
    count[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
  }
  const auto size = static_cast<std::size_t>(end - begin);
  BlockPrices prices;
  std::uint64_t total = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    if (count[b] == 0) continue;
    // A short last block is priced as if its counts were those of a whole one.
    const std::size_t scaled = size == block_size ? count[b] : count[b] * block_size / size;
    prices.price[b] = code_lengths()[std::max<std::size_t>(1, scaled)];
    total += std::uint64_t{count[b]} * prices.price[b];
  }
  prices.random = total >= random_block_cost * size;
  if (!prices.random) {
    total = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      std::uint32_t& price = prices.price[b];
      price = std::max<std::uint32_t>(least_byte_cost, price * structured_share / 16);
      total += std::uint64_t{count[b]} * price;
    }
  }
  prices.total = total;
  return prices;
}

// Prices the bytes of one task's range, block by block: a byte that starts a repeat of at
// least min_repeat bytes seen earlier in the range costs what the compressor pays for a
// match, the rest of the repeat nothing, and any other byte its order-0 code length within
// its block. The repeats are found greedily through a table of the range's 4-byte hashes,
// reset for each range so that the prices do not depend on how the ranges are shared out.
class RangePricer {
 public:
  RangePricer(std::span<const std::uint8_t> image, std::int64_t begin, std::int64_t end,
              std::span<const ImageRange> placed)
      : image_(image.data()),
        begin_(begin),
        end_(end),
        placed_(placed),
        table_(std::size_t{1} << table_bits, 0) {}

  // Returns the sum of the prices of image[block, block_end), and fills cost[0, block_end -
  // block) with each byte's when `each` is set or the block holds a repeat.
  std::uint64_t price_block(std::int64_t block, std::int64_t block_end, bool each,
                            std::uint32_t* cost) {
    const BlockPrices prices = block_prices(image_ + block, image_ + block_end);
    if (!each && block >= repeat_end_) {
      if (block >= next_change_) find_placed(block);
      // No repeat goes on into the block or starts in it: its counts give the sum.
      if (prices.random || (in_placed_ && next_change_ >= block_end)) return prices.total;
    }
    std::uint64_t total = 0;
    for (std::int64_t at = block; at < block_end; ++at) {
      std::uint32_t& here = cost[at - block];
      if (at < repeat_end_) {
        here = 0;
        continue;
      }
      here = prices.price[image_[at]];
      if (at >= next_change_) find_placed(at);
      if (prices.random || in_placed_ || at + min_repeat > end_) continue;
      const std::int64_t length = repeat_at(at);
      if (length < min_repeat) continue;
      // The compressor's matches are short next to a long repeat in hex: it pays a little
      // for every byte of it.
      const auto repeated = static_cast<std::uint32_t>(length);
      here = std::min(here * repeated, repeat_cost + least_byte_cost * repeated);
      repeat_end_ = at + length;
    }
    for (std::int64_t at = block; at < block_end; ++at) total += cost[at - block];
    return total;
  }

 private:
  static constexpr int table_bits = 16;

  // Whether `at` lies in a stretch that copies or runs surely place (those bytes are not in
  // the compressor's LITERAL text, so no repeat of them is looked for or noted), and where
  // that next changes.
  void find_placed(std::int64_t at) {
    while (!placed_.empty() && placed_.front().end <= at) placed_ = placed_.subspan(1);
    in_placed_ = !placed_.empty() && placed_.front().begin <= at;
    next_change_ = placed_.empty() ? end_
                   : in_placed_    ? placed_.front().end
                                   : placed_.front().begin;
  }

  // The length of the repeat at `at` of the bytes at the position the table holds for them.
  std::int64_t repeat_at(std::int64_t at) {
    std::uint32_t word;
    std::memcpy(&word, image_ + at, sizeof word);
    const std::size_t slot = (word * 0x9E3779B1u) >> (32 - table_bits);
    const std::uint32_t seen = table_[slot];
    table_[slot] = static_cast<std::uint32_t>(at - begin_ + 1);
    if (seen == 0) return 0;
    const std::int64_t from = begin_ + seen - 1;
    return common_prefix(image_ + from, image_ + at, std::min(end_ - at, max_repeat));
  }

  const std::uint8_t* image_;
  std::int64_t begin_;
  std::int64_t end_;
  std::span<const ImageRange> placed_;
  bool in_placed_ = false;
  std::int64_t next_change_ = 0;
  std::vector<std::uint32_t> table_;
  std::int64_t repeat_end_ = 0;
};

// Adds up byte prices over image[begin, end) and notes the running total at each point of
// `points` inside it (relative to `begin`) in `totals`; returns the total over the range.
std::uint64_t price_range(std::span<const std::uint8_t> image, std::int64_t begin, std::int64_t end,
                          std::span<const std::int64_t> points, std::span<const ImageRange> placed,
                          std::uint64_t* totals) {
  RangePricer pricer(image, begin, end, placed);
  std::array<std::uint32_t, block_size> cost;
  std::uint64_t total = 0;
  std::size_t next = 0;
  for (std::int64_t block = begin; block < end; block += static_cast<std::int64_t>(block_size)) {
    const std::int64_t block_end = std::min(end, block + static_cast<std::int64_t>(block_size));
    const bool points_inside = next < points.size() && points[next] < block_end;
    const std::uint64_t block_total =
        pricer.price_block(block, block_end, points_inside, cost.data());
    if (!points_inside) {
      total += block_total;
      while (next < points.size() && points[next] == block_end) totals[next++] = total;
      continue;
    }
    std::int64_t at = block;
    while (at < block_end) {
      const std::int64_t stop =
          next < points.size() ? std::min(block_end, points[next]) : block_end;
      std::uint64_t sum = 0;
      for (; at < stop; ++at) sum += cost[static_cast<std::size_t>(at - block)];
      total += sum;
      while (next < points.size() && points[next] == at) totals[next++] = total;
    }
  }
  while (next < points.size()) totals[next++] = total;  // points at the range's end
  return total;
}

std::uint64_t digits(std::uint64_t value) {
  return static_cast<std::uint64_t>(hex_digit_count(value));
}

}  // namespace

std::uint64_t literal_stretch_cost(std::uint64_t begin, std::uint64_t size) {
  if (size == 0) return literal_cost(begin, 0);
  const std::uint64_t chunks = (size + max_literal_bytes - 1) / max_literal_bytes;
  // Every chunk costs the line without digits of its offset, plus the digits, plus 2 per
  // byte. Chunk offsets grow, so count the chunks in each class of digit count.
  std::uint64_t cost = chunks * (literal_cost(0, 0) - 1) + 2 * size;
  std::uint64_t first = 0;  // first chunk not yet counted
  for (int digit_count = 1; digit_count <= 16 && first < chunks; ++digit_count) {
    const std::uint64_t limit =
        digit_count == 16 ? ~std::uint64_t{0} : (std::uint64_t{1} << (4 * digit_count));
    // Chunks k with begin + k * max < limit.
    std::uint64_t below =
        begin >= limit ? 0 : (limit - begin + max_literal_bytes - 1) / max_literal_bytes;
    below = std::min(below, chunks);
    if (below > first) {
      cost += (below - first) * static_cast<std::uint64_t>(digit_count);
      first = below;
    }
  }
  return cost;
}

std::uint64_t CostModel::copy(std::uint64_t rom_off, int d, std::uint64_t disk_off,
                              std::uint64_t len) const {
  if (objective_ == Objective::raw)
    return copy_cost(rom_off, d, disk_off, len) * cost_units_per_byte;
  return line_shape + image_offset + disk_number + disk_offset_digit * digits(disk_off) +
         length_digit * digits(len);
}

std::uint64_t CostModel::rle(std::uint64_t rom_off, std::uint8_t byte, std::uint64_t len) const {
  if (objective_ == Objective::raw) return rle_cost(rom_off, byte, len) * cost_units_per_byte;
  return line_shape + image_offset + fill_byte * digits(byte) + length_digit * digits(len);
}

std::uint64_t CostModel::patch(std::uint64_t rom_off, std::uint64_t size) const {
  if (objective_ == Objective::raw) return literal_cost(rom_off, size) * cost_units_per_byte;
  return literal_line + changed_byte * size;
}

std::uint64_t CostModel::literal_stretch(std::uint64_t begin, std::uint64_t size,
                                         std::uint64_t byte_cost) const {
  if (objective_ == Objective::raw) return literal_stretch_cost(begin, size) * cost_units_per_byte;
  const std::uint64_t lines = size == 0 ? 1 : (size + max_literal_bytes - 1) / max_literal_bytes;
  return lines * literal_line + byte_cost;
}

LargeVector<std::uint64_t> literal_byte_costs(std::span<const std::uint8_t> image,
                                              std::span<const std::int64_t> points,
                                              std::span<const ImageRange> placed, int threads) {
  const auto size = static_cast<std::int64_t>(image.size());
  const auto tasks = static_cast<std::size_t>((size + task_size - 1) / task_size);
  LargeVector<std::uint64_t> totals(points.size(), 0);
  std::vector<std::uint64_t> task_totals(tasks, 0);
  std::vector<std::size_t> first_point(tasks + 1, points.size());
  for (std::size_t t = 0; t <= tasks; ++t) {
    const std::int64_t begin = std::min(size, static_cast<std::int64_t>(t) * task_size);
    // Points at a task's start belong to the task before it (they end its range).
    first_point[t] =
        static_cast<std::size_t>((t == 0 ? std::lower_bound(points.begin(), points.end(), begin)
                                         : std::upper_bound(points.begin(), points.end(), begin)) -
                                 points.begin());
  }
  first_point[tasks] = points.size();
  parallel_for(tasks, threads, [&](std::size_t t) {
    const std::int64_t begin = static_cast<std::int64_t>(t) * task_size;
    const std::int64_t end = std::min(size, begin + task_size);
    task_totals[t] = price_range(
        image, begin, end, points.subspan(first_point[t], first_point[t + 1] - first_point[t]),
        placed, totals.data() + first_point[t]);
  });
  std::uint64_t before = 0;
  for (std::size_t t = 0; t < tasks; ++t) {
    for (std::size_t p = first_point[t]; p < first_point[t + 1]; ++p) totals[p] += before;
    before += task_totals[t];
  }
  return totals;
}

}  // namespace vok
