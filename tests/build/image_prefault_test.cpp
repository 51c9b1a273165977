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
  ImagePrefault prefault(16 * mib, records);
  Image image = prefault.take(16 * mib);
  // Where the kernel offers no io_uring the buffer stays empty and the build allocates.
  if (image.size() == 0) GTEST_SKIP() << "no io_uring here";
  ASSERT_EQ(image.size(), static_cast<std::size_t>(16 * mib));
  EXPECT_TRUE(all_zero(image));

  // The assembly fills the prepared image in place of new memory.
  const std::uint8_t* prepared = image.data();
  const Image built = assemble_image(records, DiskSet(), 16 * mib, false, "r.vok", std::move(image));
  EXPECT_EQ(built.data(), prepared);
  EXPECT_EQ(built.size(), static_cast<std::size_t>(16 * mib));
  EXPECT_TRUE(std::all_of(built.data(), built.data() + built.size(),
                          [](std::uint8_t byte) { return byte == 0xAB; }));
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
    ImagePrefault prefault(row.made_for, row.records);
    EXPECT_EQ(prefault.take(row.taken_as).size(), 0u);
  }
}

TEST(ImagePrefault, CanBeDroppedWithoutTakingTheImage) {
  const std::vector<Record> records = {Record::rle(0, 1, 32 * mib)};
  { ImagePrefault prefault(32 * mib, records); }  // waits for the kernel before unmapping
  SUCCEED();
}

}  // namespace
}  // namespace vok
