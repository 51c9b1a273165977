// Tests of the chooser: each objective's recipe the cheaper by its own prices, packed records
// in groups each in image order, and the least cost over every cut of a tiny image.

#include "make/choose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"
#include "common/images.h"
#include "make/candidates.h"
#include "make/cost_model.h"
#include "make/disk_index.h"

namespace vok {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string random_bytes(std::size_t size, std::mt19937& generator) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// An image and the disks it is made from (disk 1 first), with its candidates.
struct Made {
  Made(std::vector<std::string> disk_bytes, std::string image_bytes)
      : disks(std::move(disk_bytes)), image(std::move(image_bytes)) {
    std::vector<IndexedDisk> indexed;
    for (std::size_t n = 0; n < disks.size(); ++n) {
      indexed.push_back({static_cast<int>(n + 1), bytes_of(disks[n])});
      set[n] = ByteBuffer::copy_of(disks[n]);
    }
    const DiskIndex index(indexed, std::uint64_t{1} << 20);
    candidates = find_candidates(bytes_of(image), index, 1);
  }
  // The records the chooser makes under `objective`, after checking that they rebuild the
  // image.
  std::vector<Record> records(Objective objective) const {
    std::vector<Record> made = choose_records(bytes_of(image), candidates, objective);
    const Image rebuilt = assemble_image(made, set, compute_image_size(made), {});
    EXPECT_EQ(rebuilt.text(), image);
    return made;
  }

  std::vector<std::string> disks;
  std::string image;
  DiskSet set;
  Candidates candidates;
};

std::size_t count_kind(const std::vector<Record>& records, RecordKind kind) {
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
                                                [&](const Record& r) { return r.kind == kind; }));
}

// Under packed, LITERAL lines come after every COPY and RLE.
bool literals_last(const std::vector<Record>& records) {
  const auto first_literal = std::find_if(records.begin(), records.end(), [](const Record& r) {
    return r.kind == RecordKind::LITERAL;
  });
  return std::all_of(first_literal, records.end(),
                     [](const Record& r) { return r.kind == RecordKind::LITERAL; });
}

struct ChoiceRow {
  const char* name;
  std::function<Made()> make;
  std::function<void(const std::vector<Record>&)> packed;
  std::function<void(const std::vector<Record>&)> raw;
};

std::vector<ChoiceRow> choice_rows() {
  return {
      {"a short copy of zeros between two bytes is cheaper as LITERAL bytes once packed",
       [] {
         std::mt19937 generator(1);
         std::string disk = random_bytes(std::size_t{1} << 20, generator);
         std::string stretch = "A" + std::string(118, '\0') + "Z";
         disk.replace(0x80000, stretch.size(), stretch);
         return Made({disk}, stretch);
       },
       [](const std::vector<Record>& records) {
         EXPECT_EQ(count_kind(records, RecordKind::COPY), 0u);
         EXPECT_EQ(count_kind(records, RecordKind::LITERAL), records.size());
       },
       [](const std::vector<Record>& records) {
         ASSERT_EQ(records.size(), 1u);
         EXPECT_EQ(records[0].kind, RecordKind::COPY);
       }},
      {"long 0xff runs between copies: one RLE under the whole image once packed",
       [] {
         std::mt19937 generator(2);
         const std::string disk = random_bytes(20000, generator);
         std::string image;
         for (int i = 0; i < 4; ++i) image += std::string(300, '\xff') + disk.substr(1000 * i, 100);
         return Made({disk}, image);
       },
       [](const std::vector<Record>& records) {
         ASSERT_FALSE(records.empty());
         EXPECT_EQ(records[0].kind, RecordKind::RLE);
         EXPECT_EQ(records[0].rom_off, 0);
         EXPECT_EQ(records[0].len, 1600);
         EXPECT_EQ(count_kind(records, RecordKind::RLE), 1u);
         EXPECT_EQ(count_kind(records, RecordKind::COPY), 4u);
       },
       [](const std::vector<Record>& records) {
         EXPECT_EQ(count_kind(records, RecordKind::RLE), 4u);
       }},
      {"patches and novel bytes: every LITERAL after the copies once packed, in image order",
       [] {
         std::mt19937 generator(3);
         const std::string disk = random_bytes(20000, generator);
         std::string image =
             disk.substr(100, 3000) + random_bytes(50, generator) + disk.substr(9000, 2000);
         image[1500] = static_cast<char>(~image[1500]);
         image[4000] = static_cast<char>(~image[4000]);
         return Made({disk}, image);
       },
       [](const std::vector<Record>& records) {
         EXPECT_EQ(count_kind(records, RecordKind::COPY), 2u);
         EXPECT_EQ(count_kind(records, RecordKind::LITERAL), 3u);
         EXPECT_TRUE(literals_last(records));
       },
       [](const std::vector<Record>& records) {
         ASSERT_EQ(records.size(), 5u);
         EXPECT_EQ(records[1].kind, RecordKind::LITERAL);  // the patch right after its copy
         EXPECT_EQ(records[1].rom_off, 1500);
       }},
      {"random bytes found nowhere stay LITERAL bytes under both",
       [] {
         std::mt19937 generator(4);
         return Made({random_bytes(5000, generator)}, random_bytes(9000, generator));
       },
       [](const std::vector<Record>& records) {
         EXPECT_EQ(count_kind(records, RecordKind::LITERAL), records.size());
       },
       [](const std::vector<Record>& records) {
         EXPECT_EQ(count_kind(records, RecordKind::LITERAL), records.size());
       }},
  };
}

TEST(Choose, EachObjectiveMakesItsCheaperRecipe) {
  for (const ChoiceRow& row : choice_rows()) {
    SCOPED_TRACE(row.name);
    const Made made = row.make();
    row.packed(made.records(Objective::packed));
    row.raw(made.records(Objective::raw));
  }
}

// Under packed the records come in groups, each in image order: the RLE records, the COPY
// records of disk 1, then of disk 2 and so on, then the LITERAL records by data size (the
// empty one with the 1-byte ones, 2 to 16 bytes each, then the longer ones). The records
// still rebuild the image (Made::records checks it): only patches lie over copies, and they
// come last.
TEST(Choose, PackedRecordsComeInGroupsEachInImageOrder) {
  std::mt19937 generator(21);
  const std::string first = random_bytes(1 << 16, generator);
  const std::string second = random_bytes(1 << 16, generator);
  // Stretches of both disks in turn, with changed stretches of 1 to 24 bytes inside, runs
  // between them, and novel bytes of several lengths.
  std::string image;
  for (std::size_t length = 1; length <= 24; ++length) {
    std::string piece = (length % 2 == 0 ? first : second).substr(length * 2000, 1500);
    for (std::size_t i = 0; i < length; ++i) piece[700 + i] = static_cast<char>(~piece[700 + i]);
    image += piece + std::string(40 + length, static_cast<char>(0x11 * (length % 3 + 1)));
  }
  image += random_bytes(3, generator) + first.substr(50000, 5000) + random_bytes(40, generator);
  const Made made({first, second}, image);
  const std::vector<Record> records = made.records(Objective::packed);
  // The group of a record: 0 for RLE, the disk for a COPY, then 9 + the size class.
  const auto group_of = [](const Record& r) -> std::int64_t {
    switch (r.kind) {
      case RecordKind::RLE:
        return 0;
      case RecordKind::COPY:
        return r.d;
      case RecordKind::LITERAL:
        break;
    }
    return 9 + std::clamp<std::int64_t>(r.len, 1, 17);
  };
  std::vector<std::int64_t> groups_seen;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::int64_t group = group_of(records[i]);
    if (groups_seen.empty() || groups_seen.back() != group) groups_seen.push_back(group);
    if (i == 0) continue;
    ASSERT_LE(group_of(records[i - 1]), group) << records[i].rom_off;
    if (group_of(records[i - 1]) == group) {
      EXPECT_LT(records[i - 1].rom_off, records[i].rom_off) << "group " << group;
    }
  }
  // The fixture does give runs, copies of both disks and LITERAL lines of many sizes.
  EXPECT_GE(groups_seen.size(), 12u);
  EXPECT_EQ(groups_seen[0], 0);
  EXPECT_EQ(groups_seen[1], 1);
  EXPECT_EQ(groups_seen[2], 2);
  EXPECT_EQ(groups_seen.back(), 9 + 17);
}

// The least cost of any way to place the image with the pieces the candidates allow, cut at
// any byte: literal bytes, part of a candidate (a run of 0 free), as the chooser prices them.
std::uint64_t brute_force_least_cost(const Made& made, const CostModel& model) {
  const std::span<const std::uint8_t> image = bytes_of(made.image);
  const std::size_t size = image.size();
  std::vector<std::int64_t> offsets(size + 1);
  for (std::size_t i = 0; i <= size; ++i) offsets[i] = static_cast<std::int64_t>(i);
  const LargeVector<std::uint64_t> byte_costs = literal_byte_costs(image, offsets, {}, 1);
  const auto piece = [&](const Candidate& c, std::uint64_t from, std::uint64_t to) {
    if (c.is_run) return c.byte == 0 ? 0 : model.rle(from, c.byte, to - from);
    std::uint64_t cost =
        model.copy(from, c.disk, from + static_cast<std::uint64_t>(c.delta), to - from);
    for (std::uint32_t p = c.first_patch; p < c.first_patch + c.patch_count; ++p) {
      const Patch& patch = made.candidates.patches[p];
      const auto begin = std::max<std::uint64_t>(static_cast<std::uint64_t>(patch.begin), from);
      const auto end = std::min<std::uint64_t>(static_cast<std::uint64_t>(patch.end), to);
      if (begin < end) cost += model.patch(begin, end - begin);
    }
    return cost;
  };
  std::vector<std::uint64_t> best(size + 1, ~std::uint64_t{0} / 4);
  best[0] = 0;
  for (std::size_t to = 1; to <= size; ++to) {
    for (std::size_t from = 0; from < to; ++from) {
      std::uint64_t cheapest =
          model.literal_stretch(from, to - from, byte_costs[to] - byte_costs[from]);
      for (const Candidate& c : made.candidates.list) {
        if (c.begin <= static_cast<std::int64_t>(from) && static_cast<std::int64_t>(to) <= c.end) {
          cheapest = std::min(cheapest, piece(c, from, to));
        }
      }
      best[to] = std::min(best[to], best[from] + cheapest);
    }
  }
  return best[size];
}

// Tiny images of disk slices (some with a changed byte), runs and novel bytes: the chooser's
// cost is the least that any cut of the image into pieces gives (under packed, nearly always).
TEST(Choose, CostIsTheLeastOfEveryWayToCutATinyImage) {
  int packed_exact = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 generator(seed);
    std::string disk = random_bytes(512, generator);
    disk.replace(100, 40, std::string(40, '\0'));
    std::string image;
    while (image.size() < 100) {
      switch (generator() % 4) {
        case 0: {
          const std::size_t length = 16 + generator() % 40;
          std::string slice = disk.substr(generator() % (disk.size() - length), length);
          if (generator() % 2 == 0) slice[generator() % length] ^= 0x41;
          image += slice;
          break;
        }
        case 1:
          image += std::string(12 + generator() % 20, generator() % 2 == 0 ? '\0' : '\xff');
          break;
        default:
          image += random_bytes(1 + generator() % 10, generator);
      }
    }
    const Made made({disk}, image);
    for (const Objective objective : {Objective::raw, Objective::packed}) {
      const ChosenRecords chosen = choose(bytes_of(made.image), made.candidates, objective);
      const std::uint64_t least = brute_force_least_cost(made, CostModel(objective));
      if (objective == Objective::raw) {
        EXPECT_EQ(chosen.cost(), least) << "seed " << seed;
      } else {
        // The chooser cuts only where candidates and patches begin and end; a cut elsewhere
        // can spare a digit of a length for a few literal bytes, no more.
        EXPECT_LE(chosen.cost(), least + least / 32) << "seed " << seed;
        packed_exact += chosen.cost() == least;
      }
    }
  }
  EXPECT_GE(packed_exact, 54) << "of 60";
}

}  // namespace
}  // namespace vok
