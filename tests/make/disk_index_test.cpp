// Tests of the disk index: every common stretch of the guaranteed length found, and disks of
// several chunks indexed whole.

#include "make/disk_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vok {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator() & 0xFF);
  return bytes;
}

// Whether some window of `stretch` (which is disk `disk` from `disk_off` on, and stands at
// `image_at` in an image) is found through the index at its own place on that disk, looking
// up only the image offsets the index asks for (the multiples of its image step).
bool found(const DiskIndex& index, std::span<const std::uint8_t> stretch, std::size_t disk,
           std::uint64_t disk_off, std::uint64_t image_at) {
  bool hit = false;
  for (std::size_t at = 0; at + DiskIndex::window <= stretch.size(); ++at) {
    if ((image_at + at) % index.image_step() != 0) continue;
    index.lookup(DiskIndex::hash(stretch.data() + at), [&](std::size_t d, std::uint64_t off) {
      hit = hit || (d == disk && off == disk_off + at);
    });
  }
  return hit;
}

// The index's promise: a common stretch of stride + 15 bytes, at any offset of any disk
// (across the joins of the disks laid end to end too) and any offset of the image, holds a
// window the index finds at an image offset that is looked up; at the default stride, at a
// stride the memory limit forced up, and with the image step that an image much larger than
// the disks earns (up to the stride, every offset of the disks indexed).
TEST(DiskIndex, EveryCommonStretchOfStridePlus15BytesIsFound) {
  const std::vector<std::uint8_t> first = random_bytes(300000, 1);
  const std::vector<std::uint8_t> second = random_bytes(123457, 2);  // not a stride's multiple
  struct Row {
    std::uint64_t memory_limit;
    std::uint64_t image_size;
    std::size_t image_step;  // 0: whatever the memory allows
  };
  const Row rows[] = {
      {std::uint64_t{64} << 20, 0, 1},
      {std::uint64_t{64} << 20, 400000, 1},  // an image of the disks' size
      {std::uint64_t{64} << 20, std::uint64_t{8} << 20, 4},
      {std::uint64_t{64} << 20, std::uint64_t{1} << 40, 16},
      {std::uint64_t{64} << 10, 0, 1},
      {std::uint64_t{64} << 10, std::uint64_t{1} << 40, 0},
  };
  for (const Row& row : rows) {
    const DiskIndex index({{1, first}, {5, second}}, row.memory_limit, 2, nullptr, row.image_size);
    SCOPED_TRACE(testing::Message()
                 << "stride " << index.stride() << ", image step " << index.image_step());
    if (row.image_step != 0) {
      EXPECT_EQ(index.image_step(), row.image_step);
    }
    EXPECT_LE(index.memory(), row.memory_limit);
    const std::size_t length = index.guaranteed_match();
    EXPECT_EQ(length, index.stride() + 15);
    std::mt19937 generator(3);
    for (std::size_t trial = 0; trial < 400; ++trial) {
      const std::size_t disk = trial % 2;
      const std::vector<std::uint8_t>& bytes = disk == 0 ? first : second;
      // Offsets near both ends of each disk, and anywhere between.
      std::size_t off = generator() % (bytes.size() - length + 1);
      if (trial % 5 == 1) off = trial % 37;
      if (trial % 5 == 2) off = bytes.size() - length - trial % 37;
      const std::size_t image_at = generator() % 64;
      const std::span<const std::uint8_t> stretch(bytes.data() + off, length);
      EXPECT_TRUE(found(index, stretch, disk, off, image_at))
          << "disk " << disk << " offset " << off << " in the image at " << image_at;
    }
  }
}

// Disks of more window slots than one chunk holds (2^21) are indexed a chunk at a time in
// each of the two passes: every chunk's windows are found, the last one's too.
TEST(DiskIndex, DisksOfSeveralChunksAreIndexedWhole) {
  const std::vector<std::uint8_t> disk = random_bytes((std::size_t{5} << 20) + 123, 4);
  const DiskIndex index({{2, disk}}, std::uint64_t{1} << 30, 2, nullptr, std::uint64_t{1} << 40);
  ASSERT_EQ(index.image_step(), index.stride());  // a slot for every offset: 5 Mi slots
  const std::size_t length = index.guaranteed_match();
  std::mt19937 generator(5);
  for (std::size_t trial = 0; trial < 600; ++trial) {
    std::size_t off = generator() % (disk.size() - length + 1);
    if (trial % 3 == 1) off = disk.size() - length - trial % 41;
    const std::span<const std::uint8_t> stretch(disk.data() + off, length);
    EXPECT_TRUE(found(index, stretch, 0, off, off)) << "offset " << off;
  }
}

}  // namespace
}  // namespace vok
