#include "build/image_prefault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "build/assemble.h"

namespace vok {
namespace {

constexpr std::int64_t mib = 1 << 20;

bool all_zero(const Image& image) {
  return std::all_of(image.data(), image.data() + image.size(),
                     [](std::uint8_t byte) { return byte == 0; });
}

TEST(ImagePrefault, MakesADenseImageAheadOfTime) {
  const std::vector<Record> records = {Record::rle(0, 0xAB, 16 * mib)};
  ImagePrefault prefault(16 * mib, records, DiskSet());
  Image image = prefault.take(16 * mib);
  // Where the kernel offers no io_uring the buffer stays empty and the build allocates.
  if (image.size() == 0) GTEST_SKIP() << "no io_uring here";
  ASSERT_EQ(image.size(), static_cast<std::size_t>(16 * mib));
  EXPECT_TRUE(all_zero(image));

}

TEST(ImagePrefault, LeavesSparseSmallOrOtherSizedImagesToTheBuild) {
  struct Row {
    const char* name;
    std::int64_t made_for;
    std::vector<Record> records;
    std::int64_t taken_as;
  };
  const Row rows[] = {
      // One byte at the end of 64 MiB: committing its pages early would waste memory.
      {"sparse", 64 * mib, {Record::rle(64 * mib - 1, 1, 1)}, 64 * mib},
      {"small", 1 * mib, {Record::rle(0, 1, 1 * mib)}, 1 * mib},
      {"no size", 0, {}, 0},
      {"another size", 16 * mib, {Record::rle(0, 1, 16 * mib)}, 17 * mib},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ImagePrefault prefault(row.made_for, row.records, DiskSet());
    EXPECT_EQ(prefault.take(row.taken_as).size(), 0u);
  }
}

TEST(ImagePrefault, CanBeDroppedWithoutTakingTheImage) {
  const std::vector<Record> records = {Record::rle(0, 1, 32 * mib)};
  {
    ImagePrefault prefault(32 * mib, records, DiskSet());
  }  // waits for the kernel before unmapping
  SUCCEED();
}

// A run whose records cannot all be applied fails before its image is built: none of its
// memory may be committed ahead, however large the image the records would make.
TEST(ImagePrefault, CommitsNothingForRecordsThatCannotBeApplied) {
  DiskSet disks;
  disks[0] = ByteBuffer::zeroed(4096, "disk 1");
  struct Row {
    const char* name;
    Record record;
    bool made;
  };
  const Row cases[] = {
      {"a COPY inside its disk, then an RLE", Record::copy(0, 1, 0, 4096), true},
      {"a COPY of nothing from past the end", Record::copy(0, 1, 8192, 0), true},
      {"a COPY of 24 MiB from a 4 KiB disk", Record::copy(0, 1, 0, 24 * mib), false},
      {"a COPY from past its disk's end", Record::copy(0, 1, 4097, 1), false},
      {"a COPY from an empty disk", Record::copy(0, 2, 0, 1), false},
      {"a COPY from disk 0", Record::copy(0, 0, 0, 0), false},
      {"a COPY from disk 9", Record::copy(0, 9, 0, 0), false},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    const std::vector<Record> records = {row.record, Record::rle(0, 1, 24 * mib)};
    ImagePrefault prefault(24 * mib, records, disks);
    const Image image = prefault.take(24 * mib);
    if (row.made && image.size() == 0) GTEST_SKIP() << "no io_uring here";
    EXPECT_EQ(image.size(), row.made ? static_cast<std::size_t>(24 * mib) : 0u);
  }
}

}  // namespace
}  // namespace vok
