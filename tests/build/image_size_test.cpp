// Tests of the sizing: the largest record end, and negative fields and overflow rejected with
// the line named.

#include "build/image_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/failure_of.h"

namespace vok {
namespace {

using testing_support::failure_of;

// Upper edge of both the accepted and the rejected ends: int64_max - 5 with len 5 lands exactly on
// it and is a valid size, while int64_max with len 1 has no 64-bit end and must fail.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint8_t three_bytes[] = {0x01, 0x02, 0x03};
constexpr std::uint8_t five_bytes[] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4};

// One accepted recipe and the size it must give. The size is the maximum of rom_off + len over the
// records, so neither their order nor gaps between them matter.
struct SizeCase {
  const char* name;
  std::vector<Record> records;
  std::int64_t rom_size;
};

TEST(ComputeImageSize, IsTheLargestEndOfAnyRecord) {
  // In the second row the ends are 0x1010, 4 and 0x20 + 3 = 0x23, so the first record decides. In
  // the third they are 101, 50 + 200 = 250 and 200 + 3 = 203, so the middle one does.
  const SizeCase cases[] = {
      {"no records", {}, 0},
      {"high record first, then low ones",
       {Record::rle(0x1000, 0, 0x10), Record::copy(0, 1, 0, 4),
        Record::literal_of(0x20, three_bytes)},
       0x1010},
      {"largest end is neither the last record nor the largest offset",
       {Record::rle(100, 0, 1), Record::copy(50, 1, 0, 200), Record::literal_of(200, three_bytes)},
       250},
      {"zero-length COPY counts with its rom_off",
       {Record::rle(0, 0, 8), Record::copy(500, 1, 0, 0)},
       500},
      {"zero-length RLE counts with its rom_off", {Record::rle(700, 0xff, 0)}, 700},
      {"empty LITERAL counts with its rom_off", {Record::literal_of(300, {})}, 300},
      {"LITERAL is as long as its data", {Record::literal_of(10, five_bytes)}, 15},
      {"every record ends at 0", {Record::rle(0, 0, 0), Record::literal_of(0, {})}, 0},
      {"the disk offset of a COPY does not enter the size", {Record::copy(0, 1, 1LL << 40, 8)}, 8},
      {"an end of exactly the largest 64-bit value", {Record::rle(int64_max - 5, 0, 5)}, int64_max},
  };
  for (const SizeCase& row : cases) {
    EXPECT_EQ(compute_image_size(row.records), row.rom_size) << row.name;
  }
}

// One rejected recipe. The last argument given to each record is its line in the recipe, and
// `site` must carry the same number.
struct BadCase {
  const char* name;
  std::vector<Record> records;
  const char* site;   // "path:line: " that the message must begin with
  const char* field;  // what the message must name, if anything
};

TEST(ComputeImageSize, RejectsNegativeFieldsAndOverflowNamingTheLine) {
  // A check of the sum alone would miss rom_off 100 with len -10, which ends at 90, so len has to
  // be tested by itself.
  const BadCase cases[] = {
      {"negative rom_off", {Record::rle(-1, 0, 1, 7)}, "build.vok:7: ", "rom_off"},
      {"negative disk_off", {Record::copy(0, 1, -5, 1, 3)}, "build.vok:3: ", "disk_off"},
      {"negative COPY len", {Record::copy(0, 1, 0, -1, 4)}, "build.vok:4: ", "len"},
      {"negative RLE len", {Record::rle(0, 0, -1, 9)}, "build.vok:9: ", "len"},
      {"negative len whose sum with rom_off is still positive",
       {Record::rle(100, 0, -10, 11)},
       "build.vok:11: ",
       "len"},
      {"negative field after good records",
       {Record::rle(0, 0, 4, 1), Record::copy(4, 2, 0, 4, 2), Record::copy(-8, 2, 0, 4, 5)},
       "build.vok:5: ",
       "rom_off"},
      {"rom_off + len one past the largest 64-bit value",
       {Record::rle(int64_max, 0, 1, 12)},
       "build.vok:12: ",
       ""},
      {"rom_off + len far past the largest 64-bit value",
       {Record::copy(int64_max / 2 + 1, 1, 0, int64_max / 2 + 1, 2)},
       "build.vok:2: ",
       ""},
  };
  for (const BadCase& row : cases) {
    SCOPED_TRACE(row.name);
    const Failure failure = failure_of([&] { compute_image_size(row.records); });
    // The step names the line; the run puts the recipe's path in front.
    const std::string message = in_recipe(failure, "build.vok").message();
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    // rfind from position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(message.rfind(row.site, 0), 0u) << message;
    // An empty `field`, as in the overflow rows, is found in every string, so those rows check
    // only the status and the site.
    EXPECT_NE(message.find(row.field), std::string::npos) << message;
  }
}

// Sized a chunk a thread, the size is the same and a failure is the first record's in the
// recipe, whichever chunk meets one first.
TEST(ImageSize, OnThreadsGivesTheSameSizeAndTheFirstFailure) {
  std::vector<Record> records;
  // Offsets stay below 100,000 and len is 5, so no end here exceeds 100,004. Each record's line is
  // its index plus 1.
  for (std::uint64_t i = 0; i < 300'000; ++i) {
    records.push_back(Record::rle(static_cast<std::int64_t>((i * 7919) % 100'000), 1, 5, i + 1));
  }
  // Ends at 1,000,000, far above the rest, so a chunk whose maximum was lost when the results are
  // combined would change the size.
  records[123'456] = Record::rle(0, 1, 1'000'000, 123'457);  // the largest end, mid-list
  for (const int threads : {1, 3, 8}) {
    EXPECT_EQ(compute_image_size(records, threads), 1'000'000) << threads;
  }
  std::vector<Record> bad = records;
  bad[290'000] = Record::rle(-1, 0, 1, 290'001);
  bad[200'000] = Record::rle(0, 0, -1, 200'001);
  for (const int threads : {1, 3, 8}) {
    const Failure failure = failure_of([&] { compute_image_size(bad, threads); });
    EXPECT_EQ(failure.line(), 200'001u) << threads;
  }
}

}  // namespace
}  // namespace vok
