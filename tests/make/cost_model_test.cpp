// Tests of the cost model: raw prices the exact line lengths, packed literal prices, and the
// same prices on any number of threads with placed bytes skipped.

#include "make/cost_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recipe/writer.h"

namespace vok {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The standard fixes the output of mt19937, so a seed gives the same bytes with every library; a
// distribution class would not promise that.
std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

TEST(CostModel, RawPricesAreTheLinesExactLengths) {
  const CostModel raw(Objective::raw);
  // The offset is part of the printed line, so the prices are compared at a one-digit, a
  // four-digit and a sixteen-digit hex offset (2^62 - 1).
  for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{0x1234}, ~std::uint64_t{0} >> 2}) {
    EXPECT_EQ(raw.copy(at, 3, 0xabc, 77), copy_cost(at, 3, 0xabc, 77) * cost_units_per_byte);
    EXPECT_EQ(raw.rle(at, 0xff, 9), rle_cost(at, 0xff, 9) * cost_units_per_byte);
    EXPECT_EQ(raw.patch(at, 5), literal_cost(at, 5) * cost_units_per_byte);
    EXPECT_EQ(raw.literal_stretch(at, 10000, 0),
              literal_stretch_cost(at, 10000) * cost_units_per_byte);
  }
}

// Bytes per byte that the packed estimate gives each kind of content, as LITERAL data.
TEST(CostModel, PackedLiteralBytesCostWhatTheCompressorWouldPay) {
  // Whole 42-byte phrases are added, so the text ends at 65,562 bytes, a little over 64 KiB; the
  // code below therefore uses each row's own size.
  std::string text;
  while (text.size() < 64 * 1024) text += "the image holds files of the old machine, ";
  std::string sparse(64 * 1024, '\0');
  for (std::size_t at = 0; at < sparse.size(); at += 1000) sparse[at] = 'x';
  struct Row {
    const char* name;
    std::string bytes;
    double least;  // bits per byte
    double most;
  };
  const Row rows[] = {
      {"random bytes: a byte each and the hex form's share", random_bytes(64 * 1024, 1), 8.0, 9.0},
      {"zeros", std::string(64 * 1024, '\0'), 0.0, 0.1},
      {"a few bytes amid zeros", sparse, 0.0, 0.3},
      {"text that repeats itself", text, 0.0, 0.5},
  };
  for (const Row& row : rows) {
    const std::vector<std::int64_t> points{0, static_cast<std::int64_t>(row.bytes.size())};
    const LargeVector<std::uint64_t> cost = literal_byte_costs(bytes_of(row.bytes), points, {}, 1);
    // Costs count sixteenths of a bit: 65,536 bytes at 8 bits each would make a difference of
    // 8,388,608, and dividing by 16 and by the size gives 8.0 again.
    const double bits =
        static_cast<double>(cost[1] - cost[0]) / 16.0 / static_cast<double>(row.bytes.size());
    EXPECT_GE(bits, row.least) << row.name;
    EXPECT_LE(bits, row.most) << row.name;
  }
}

// The same prices whatever the number of threads, points on range and block edges included;
// repeats of bytes that copies place do not make later bytes cheap.
TEST(CostModel, PackedLiteralPricesDoNotDependOnThreadsAndSkipPlacedBytes) {
  std::string image = random_bytes(3 << 20, 2);
  image.replace(2 << 20, 1 << 20, image.substr(0, 1 << 20));  // the first MiB again
  std::vector<std::int64_t> points;
  // A step of 4093 divides no power of two, so the points drift across block edges; the exact edge
  // at 1 MiB and the image's end are added below.
  for (std::int64_t at = 0; at <= static_cast<std::int64_t>(image.size()); at += 4093) {
    points.push_back(at);
  }
  points.push_back(1 << 20);
  points.push_back(static_cast<std::int64_t>(image.size()));
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const LargeVector<std::uint64_t> one = literal_byte_costs(bytes_of(image), points, {}, 1);
  EXPECT_EQ(literal_byte_costs(bytes_of(image), points, {}, 3), one);
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LE(one[i - 1], one[i]);

  // 16 KiB of six-bit bytes twice: the second time nearly free, unless copies place the first.
  std::string half = random_bytes(16 * 1024, 3);
  for (char& c : half) c = static_cast<char>(c & 0x3f);
  const std::string twice = half + half;
  const std::vector<std::int64_t> edges{0, 16 * 1024, 32 * 1024};
  const LargeVector<std::uint64_t> seen = literal_byte_costs(bytes_of(twice), edges, {}, 1);
  const ImageRange placed[] = {{0, 16 * 1024}};
  const LargeVector<std::uint64_t> unseen = literal_byte_costs(bytes_of(twice), edges, placed, 1);
  // The repeat must cost under a fiftieth of the first half; with the first half placed, identical
  // bytes must cost exactly the same both times.
  EXPECT_LT((seen[2] - seen[1]) * 50, seen[1] - seen[0]);
  EXPECT_EQ(unseen[2] - unseen[1], unseen[1] - unseen[0]);
}

}  // namespace
}  // namespace vok
