// Tests of the candidate scan: stretches cut at piece edges joined, short copies found in a
// large image looked up in steps, and the previous source picked up past a change.

#include "make/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "make/disk_index.h"

namespace vok {
namespace {

constexpr std::int64_t mib = std::int64_t{1} << 20;  // the image is scanned in pieces of this

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator() & 0xFF);
  return bytes;
}

// The candidates that cover image byte `at`.
std::vector<Candidate> covering(const Candidates& found, std::int64_t at) {
  std::vector<Candidate> covers;
  for (const Candidate& c : found.list) {
    if (c.begin <= at && at < c.end) covers.push_back(c);
  }
  return covers;
}

// A copy that runs across two piece edges, with changed bytes just before, on and after an
// edge, comes back as one candidate of its source with its patches, on any number of
// threads; so does a run across an edge.
TEST(FindCandidates, StretchesCutAtPieceEdgesAreJoined) {
  const std::vector<std::uint8_t> disk = random_bytes(4 * mib, 7);
  std::vector<std::uint8_t> image = random_bytes(3 * mib, 8);
  const std::int64_t copy_begin = mib / 2, copy_end = 2 * mib + mib / 2, delta = 12345;
  for (std::int64_t at = copy_begin; at < copy_end; ++at) {
    image[static_cast<std::size_t>(at)] = disk[static_cast<std::size_t>(at + delta)];
  }
  const std::vector<std::int64_t> changed = {mib - 3, mib, 2 * mib + 2};
  for (const std::int64_t at : changed) image[static_cast<std::size_t>(at)] ^= 0xFF;
  std::vector<std::uint8_t> run_image(3 * mib, 0x11);  // a run across the edge at 1 MiB
  for (std::int64_t at = mib - 500; at < mib + 700; ++at) {
    run_image[static_cast<std::size_t>(at)] = 0x5A;
  }

  const DiskIndex index({{3, disk}}, std::uint64_t{64} << 20);
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const Candidates found = find_candidates(image, index, threads);
    const std::vector<Candidate> copies = covering(found, mib);
    ASSERT_EQ(copies.size(), 1u);
    const Candidate& copy = copies[0];
    EXPECT_FALSE(copy.is_run);
    EXPECT_EQ(copy.disk, 3);
    EXPECT_EQ(copy.delta, delta);
    EXPECT_EQ(copy.begin, copy_begin);
    EXPECT_EQ(copy.end, copy_end);
    std::vector<std::int64_t> patched;
    for (std::uint32_t p = copy.first_patch; p < copy.first_patch + copy.patch_count; ++p) {
      const Patch& patch = found.patches[p];
      for (std::int64_t at = patch.begin; at < patch.end; ++at) patched.push_back(at);
    }
    // The changes 3 bytes apart make one patch across the edge; the other is a patch alone.
    EXPECT_EQ(patched, (std::vector<std::int64_t>{mib - 3, mib - 2, mib - 1, mib, 2 * mib + 2}));
    EXPECT_EQ(covering(found, 2 * mib).size(), 1u);

    const Candidates runs = find_candidates(run_image, index, threads);
    const std::vector<Candidate> across = covering(runs, mib);
    ASSERT_EQ(across.size(), 1u);
    EXPECT_TRUE(across[0].is_run);
    EXPECT_EQ(across[0].byte, 0x5A);
    EXPECT_EQ(across[0].begin, mib - 500);
    EXPECT_EQ(across[0].end, mib + 700);
  }
}

// An image far larger than its disk is looked up at every image_step-th offset only: a copy
// of stride + 15 bytes is still found, whatever its offsets in the image and on the disk.
TEST(FindCandidates, ALargeImageLookedUpInStepsStillFindsEveryShortCopy) {
  const std::vector<std::uint8_t> disk = random_bytes(64 * 1024, 11);
  std::vector<std::uint8_t> image = random_bytes(static_cast<std::size_t>(8 * mib), 12);
  const DiskIndex index({{2, disk}}, std::uint64_t{64} << 20, 1, nullptr, image.size());
  ASSERT_GT(index.image_step(), 1u);
  const auto length = static_cast<std::int64_t>(index.guaranteed_match());
  std::mt19937 generator(13);
  std::vector<std::pair<std::int64_t, std::int64_t>> copies;  // image offset, disk offset
  for (std::int64_t k = 0; k < 200; ++k) {
    const std::int64_t at = k * 40000 + static_cast<std::int64_t>(generator() % 64);
    const auto from = static_cast<std::int64_t>(generator() % (disk.size() - length));
    std::copy_n(disk.begin() + from, length, image.begin() + at);
    copies.emplace_back(at, from);
  }
  const Candidates found = find_candidates(image, index, 2);
  for (const auto& [at, from] : copies) {
    bool hit = false;
    for (const Candidate& c : covering(found, at)) {
      hit = hit || (!c.is_run && c.disk == 2 && c.delta == from - at && c.begin <= at &&
                    c.end >= at + length);
    }
    EXPECT_TRUE(hit) << "copy at " << at << " from " << from;
  }
}

// Past a change too long to step over, the previous source is tried again at every offset
// up to a window past the copy's end: a stretch of it that the index cannot find (shorter
// than a stride) is still found there, also behind a run that starts in the change and when
// it is the disk's last window. Further on, only the index finds anything.
TEST(FindCandidates, ThePreviousSourceIsPickedUpAgainJustPastAChange) {
  const std::vector<std::uint8_t> disk = random_bytes(64 * 1024, 21);
  // A limit this small makes the stride far longer than the stretches after the change.
  const DiskIndex index({{4, disk}}, 512);
  ASSERT_GE(index.stride(), 1024u);
  struct Row {
    std::int64_t gap;   // changed bytes between the copy and the stretch
    std::int64_t tail;  // the stretch's length
    bool run_in_gap;    // the gap's first 12 bytes are one value (a run)
    bool at_disk_end;   // the stretch is the disk's last bytes
    bool found;
  };
  const Row rows[] = {
      {9, 16, false, false, true},   {12, 20, false, false, true},  {15, 16, false, false, true},
      {14, 16, true, false, true},   {9, 16, false, true, true},    {15, 16, false, true, true},
      {16, 20, false, false, false}, {40, 20, false, false, false},
  };
  const std::int64_t copy_at = 1000, copy_length = 20000;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "gap " << row.gap << ", tail " << row.tail
                                    << (row.at_disk_end ? ", at the disk's end" : ""));
    const std::int64_t delta = row.at_disk_end ? static_cast<std::int64_t>(disk.size()) -
                                                     (copy_at + copy_length + row.gap + row.tail)
                                               : 3000;
    std::vector<std::uint8_t> image = random_bytes(32 * 1024, 22);
    const auto copy = [&](std::int64_t at, std::int64_t length) {
      for (std::int64_t k = at; k < at + length; ++k) {
        image[static_cast<std::size_t>(k)] = disk[static_cast<std::size_t>(k + delta)];
      }
    };
    copy(copy_at, copy_length);
    const std::int64_t gap_at = copy_at + copy_length, tail_at = gap_at + row.gap;
    for (std::int64_t k = gap_at; k < tail_at; ++k) {  // surely not the disk's bytes
      image[static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(disk[static_cast<std::size_t>(k + delta)] ^ 0x5A);
    }
    if (row.run_in_gap) std::fill_n(image.begin() + gap_at, 12, disk[gap_at + delta] ^ 0x33);
    copy(tail_at, row.tail);
    if (!row.at_disk_end) {
      image[static_cast<std::size_t>(tail_at + row.tail)] ^= 0xFF;  // the stretch ends here
    }

    const Candidates found = find_candidates(image, index, 1);
    bool copy_found = false, tail_found = false;
    for (const Candidate& c : found.list) {
      if (c.is_run || c.disk != 4 || c.delta != delta) continue;
      copy_found = copy_found || (c.begin == copy_at && c.end == gap_at);
      tail_found = tail_found || (c.begin == tail_at && c.end == tail_at + row.tail);
    }
    EXPECT_TRUE(copy_found);
    EXPECT_EQ(tail_found, row.found);
  }
}

}  // namespace
}  // namespace vok
