// Tests of the image built a stretch at a time: the same bytes as the whole assembly for any
// stretch length and thread count, every lane in order, and a failing lane ending the build.

#include "build/stretches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"

namespace vok {
namespace {

// Builds images a stretch at a time and compares them with what assemble_image makes of the same
// records in one go. in_stretches feeds two lanes, each checking that its offsets follow on
// without a gap and collecting its bytes, and whole supplies the expected image. Hand-made
// recipes, small random ones and one of 300,000 records go through both. The last two tests use
// lanes that throw or set the stop flag partway, and check how far the build went.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

DiskSet make_disks() {
  DiskSet disks;
  // Disks 1 to 3 get 100, 137 and 174 bytes and the rest stay empty. Adding n to each byte makes
  // the disks differ at every position, so a copy from the wrong disk shows.
  for (std::size_t n = 0; n < 3; ++n) {
    std::string content(100 + 37 * n, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + n);
    disks[n] = ByteBuffer::copy_of(content);
  }
  return disks;
}

// The expected image, made by the ordinary assembly without tracing.
std::string whole(const std::vector<Record>& records, const DiskSet& disks) {
  return std::string(assemble_image(records, disks, compute_image_size(records), {}).text());
}

// The image as each of two lanes saw it, each checked to come in order without gaps.
std::string in_stretches(const std::vector<Record>& records, const DiskSet& disks,
                         std::size_t stretch, int threads) {
  std::string seen[2];
  // The inner lambda takes l by value, since the parameter is gone once the lane is returned, and
  // seen by reference, since it outlives the build. Each lane appends only to its own string.
  const auto lane = [&](int l) {
    return [&seen, l](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
      // The bytes collected so far give the next offset, so a skipped, repeated or misplaced
      // stretch fails here.
      EXPECT_EQ(offset, seen[l].size());
      seen[l].append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
  };
  const StretchLane lanes[] = {lane(0), lane(1)};
  const auto size = static_cast<std::uint64_t>(compute_image_size(records));
  build_in_stretches(records, disks, size, lanes, {.threads = threads, .stretch_size = stretch});
  EXPECT_EQ(seen[0], seen[1]);
  return seen[0];
}

struct Case {
  const char* name;
  std::vector<Record> records;
};

TEST(BuildInStretches, GivesTheWholeAssemblysBytesForAnyStretchAndThreads) {
  static const std::string literal = "0123456789abcdefghij";
  // A later record wins wherever records overlap. In the reverse-order case the ranges are 40-49,
  // 30-44, 20-34 and 0-24, so the image holds 4 up to 24, 3 up to 34, 2 up to 44 and 1 up to 49.
  // In the zero-gap case, bytes 0-4 and 8-19 belong to no record and must come out as zero.
  const std::vector<Case> cases = {
      {"one record", {Record::rle(0, 0x41, 10)}},
      {"zero gaps and a zero start",
       {Record::rle(5, 1, 3), Record::literal_of(20, bytes_of("xy"))}},
      {"a fill under everything, then pieces over it",
       {Record::rle(0, 0x55, 64), Record::copy(3, 1, 10, 20),
        Record::literal_of(30, bytes_of(literal)), Record::rle(60, 2, 4)}},
      {"a long record hides earlier ones, a later short one shows over it",
       {Record::copy(0, 2, 0, 50), Record::rle(2, 3, 60), Record::copy(9, 3, 5, 2)}},
      {"records of length 0 change nothing",
       {Record::rle(0, 9, 0), Record::rle(4, 8, 12), Record::copy(40, 1, 0, 0)}},
      {"the last record ends the image mid-stretch",
       {Record::rle(0, 1, 33), Record::rle(32, 2, 1)}},
      {"later records in reverse order of offset",
       {Record::rle(40, 1, 10), Record::rle(30, 2, 15), Record::rle(20, 3, 15),
        Record::rle(0, 4, 25)}},
  };
  for (const Case& c : cases) {
    const DiskSet disks = make_disks();
    const std::string expected = whole(c.records, disks);
    // A stretch of 1 cuts records at every byte, 3 and 7 fall out of step with most offsets, and
    // 1000 exceeds the largest image here, 64 bytes, so that everything fits in one stretch.
    for (const std::size_t stretch : {1u, 3u, 4u, 7u, 16u, 1000u}) {
      for (const int threads : {1, 2, 3, 8}) {
        EXPECT_EQ(in_stretches(c.records, disks, stretch, threads), expected)
            << c.name << ", stretch " << stretch << ", threads " << threads;
      }
    }
  }
}

TEST(BuildInStretches, RandomRecipesGiveTheWholeAssemblysBytes) {
  // The fixed seed makes the same recipes on every run, so a reported round can be repeated.
  std::mt19937_64 random(31);
  static const std::string literal(64, 'L');
  const DiskSet disks = make_disks();
  for (int round = 0; round < 300; ++round) {
    std::vector<Record> records;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const auto at = static_cast<std::int64_t>(random() % 200);
      const auto len = static_cast<std::int64_t>(random() % 90);
      switch (random() % 3) {
        case 0:
          records.push_back(Record::rle(at, static_cast<std::int64_t>(random() % 256), len));
          break;
        case 1:
          // The source offset is at most 9 and the length at most 89, so a copy ends by byte 98 of
          // disk 1's 100 and is not rejected.
          records.push_back(
              Record::copy(at, 1, static_cast<std::int64_t>(random() % 10), len % 90));
          break;
        default:
          records.push_back(Record::literal_of(at, bytes_of(std::string_view(literal).substr(
                                                       0, static_cast<std::size_t>(len % 64)))));
      }
    }
    // A recipe can come to no bytes at all, such as one record of length 0 at offset 0, which
    // leaves nothing to compare.
    if (compute_image_size(records) == 0) continue;
    const std::size_t stretch = 1 + random() % 40;
    const int threads = 1 + static_cast<int>(random() % 4);
    ASSERT_EQ(in_stretches(records, disks, stretch, threads), whole(records, disks))
        << "round " << round << ", stretch " << stretch << ", threads " << threads;
  }
}

// Enough records that they are sorted out in chunks on the threads, each chunk's entries of
// a stretch after the earlier chunks'.
TEST(BuildInStretches, ManyRecordsSortedOutOnThreadsGiveTheWholeAssemblysBytes) {
  std::mt19937_64 random(7);
  const DiskSet disks = make_disks();
  std::vector<Record> records;
  for (int i = 0; i < 300'000; ++i) {
    const auto at = static_cast<std::int64_t>(random() % (1 << 20));
    // About one record in a hundred may be up to 299,999 bytes long and so cross dozens of
    // 4099-byte stretches; the others are under 90 bytes. Copies are cut to at most 99 bytes,
    // which fits disk 1.
    const auto len =
        static_cast<std::int64_t>(random() % 100 == 0 ? random() % 300'000 : random() % 90);
    records.push_back(random() % 2 == 0
                          ? Record::rle(at, static_cast<std::int64_t>(random() % 256), len)
                          : Record::copy(at, 1, 0, len % 100));
  }
  const std::string expected = whole(records, disks);
  for (const int threads : {1, 4}) {
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two images of about a megabyte.
    EXPECT_TRUE(in_stretches(records, disks, 4099, threads) == expected) << threads;
  }
}

TEST(BuildInStretches, AFailingLaneStopsTheBuildAndItsFailureComesBack) {
  const DiskSet disks = make_disks();
  const std::vector<Record> records = {Record::rle(0, 1, 1000)};
  for (const int threads : {1, 2, 8}) {
    std::uint64_t other_saw = 0;
    const StretchLane lanes[] = {
        [](std::uint64_t offset, std::span<const std::uint8_t>) {
          // The 1000 bytes go out in stretches of 10, so one stretch starts at exactly 300; a
          // stretch size that does not divide 300 would never trigger the throw.
          if (offset == 300) throw std::runtime_error("disk full");
        },
        [&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
          other_saw = offset + bytes.size();
        },
    };
    EXPECT_THROW(
        build_in_stretches(records, disks, 1000, lanes, {.threads = threads, .stretch_size = 10}),
        std::runtime_error)
        << threads;
    // The other lane may run a few stretches ahead, never to the end.
    EXPECT_LT(other_saw, 1000u) << threads;
  }
}

TEST(BuildInStretches, AStopSetMeanwhileEndsTheBuildEarly) {
  const DiskSet disks = make_disks();
  const std::vector<Record> records = {Record::rle(0, 1, 1000)};
  for (const int threads : {1, 2, 8}) {
    // Atomic because the lane may set it on one thread while the build reads it on another.
    std::atomic<bool> stop{false};
    std::uint64_t seen = 0;
    const StretchLane lanes[] = {[&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
      seen = offset + bytes.size();
      if (offset == 300) stop = true;
    }};
    build_in_stretches(records, disks, 1000, lanes,
                       {.threads = threads, .stretch_size = 10, .stop = &stop});
    // The stretch that sets the flag is itself delivered, so at least 300 + 10 bytes were seen.
    // Unlike a throwing lane, a stop lets the build return normally.
    EXPECT_GE(seen, 310u) << threads;
    EXPECT_LT(seen, 1000u) << threads;
  }
}

}  // namespace
}  // namespace vok
