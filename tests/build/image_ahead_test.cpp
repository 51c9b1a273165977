// Tests of the image made ahead: a dense image made and filled by assembly, nothing made for
// sparse, small or unsound records, and memory given back when never taken.

#include "build/image_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <vector>

#include "build/assemble.h"
#include "build/image_ahead_test_helper.h"

namespace vok {
namespace {

constexpr std::int64_t mib = 1 << 20;

bool all_are(const Image& image, std::uint8_t value) {
  return std::all_of(image.data(), image.data() + image.size(),
                     [&](std::uint8_t byte) { return byte == value; });
}

TEST(ImageAhead, MakesADenseImageAheadAndAssemblyFillsIt) {
  const std::vector<Record> records = {Record::rle(0, 0xAB, 16 * mib)};
  ImageAhead ahead(records, DiskSet());
  EXPECT_TRUE(ImageAheadTestHelper::made(ahead));
  Image image = ahead.take(16 * mib);
  ASSERT_EQ(image.size(), static_cast<std::size_t>(16 * mib));
  EXPECT_TRUE(all_are(image, 0));

  const std::uint8_t* made = image.data();
  const Image built = assemble_image(records, DiskSet(), std::move(image), {});
  EXPECT_EQ(built.data(), made) << "the assembly used other memory";
  EXPECT_TRUE(all_are(built, 0xAB));
}

// Whatever was made ahead, take() gives rom_size zero bytes; a sparse, small or unsound set
// of records has nothing made ahead, so no memory of a run that fails is committed first.
TEST(ImageAhead, MakesNothingForSparseSmallOrUnsoundRecordsAndStillGivesTheImage) {
  DiskSet disks;
  disks[0] = ByteBuffer::zeroed(4096, "disk 1");
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Row {
    const char* name;
    std::vector<Record> records;
    bool made;
  };
  const Row rows[] = {
      {"dense, a COPY inside its disk first",
       {Record::copy(0, 1, 0, 4096), Record::rle(0, 1, 24 * mib)},
       true},
      {"a COPY of nothing from past the end",
       {Record::copy(0, 1, 8192, 0), Record::rle(0, 1, 24 * mib)},
       true},
      {"sparse: one byte at the end of 64 MiB", {Record::rle(64 * mib - 1, 1, 1)}, false},
      {"small", {Record::rle(0, 1, 1 * mib)}, false},
      {"a COPY of 24 MiB from a 4 KiB disk", {Record::copy(0, 1, 0, 24 * mib)}, false},
      {"a COPY from past its disk's end",
       {Record::copy(0, 1, 4097, 1), Record::rle(0, 1, 24 * mib)},
       false},
      {"a COPY from an empty disk", {Record::copy(0, 2, 0, 1), Record::rle(0, 1, 24 * mib)}, false},
      {"a COPY from disk 0", {Record::copy(0, 0, 0, 0), Record::rle(0, 1, 24 * mib)}, false},
      {"a COPY from disk 9", {Record::copy(0, 9, 0, 0), Record::rle(0, 1, 24 * mib)}, false},
      {"a negative len", {Record::rle(0, 1, 24 * mib), Record::rle(0, 1, -1)}, false},
      {"an end past 2^63-1", {Record::rle(0, 1, 24 * mib), Record::rle(max, 1, 1)}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ImageAhead ahead(row.records, disks);
    EXPECT_EQ(ImageAheadTestHelper::made(ahead), row.made);
    if (!row.made) continue;
    const Image image = ahead.take(24 * mib);
    EXPECT_EQ(image.size(), static_cast<std::size_t>(24 * mib));
    EXPECT_TRUE(all_are(image, 0));
  }
  const std::vector<Record> sparse_records = {Record::rle(64 * mib - 1, 1, 1)};
  ImageAhead sparse(sparse_records, disks);
  const Image image = sparse.take(64 * mib);
  EXPECT_EQ(image.size(), static_cast<std::size_t>(64 * mib));
}

// The bytes of address space this process has mapped (the first field of /proc/self/statm).
std::uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A run that fails before it takes its image drops the memory made ahead: it waits for the
// kernel, then gives the mapping back, each time.
TEST(ImageAhead, DroppedWithoutTakingTheImageGivesItsMemoryBack) {
  const std::vector<Record> records = {Record::rle(0, 1, 32 * mib)};
  const std::uint64_t before = mapped_bytes();
  for (int run = 0; run < 8; ++run) {
    ImageAhead ahead(records, DiskSet());
    ASSERT_TRUE(ImageAheadTestHelper::made(ahead));
  }
  EXPECT_LT(mapped_bytes(), before + 16 * mib) << "8 images of 32 MiB made ahead and dropped";
}

}  // namespace
}  // namespace vok
