// Tests of `vok make` whole: every kind of input round-tripped, the same bytes on any number of
// threads, literal costs as printed, and more address space never failing where less passed.

#include "make/make.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "build/assemble.h"
#include "build/disks.h"
#include "build/image_size.h"
#include "build/recipe_file.h"
#include "common/address_space.h"
#include "common/child_process.h"
#include "common/exit_status.h"
#include "common/failure.h"
#include "common/sanitizers.h"
#include "common/scratch_dir.h"
#include "make/choose.h"
#include "recipe/reader.h"
#include "recipe/writer.h"

namespace vok {
namespace {

using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The pieces one after the other (not operator+, which makes GCC 12 warn falsely).
std::string joined(std::initializer_list<std::string> pieces) {
  std::string bytes;
  for (const std::string& piece : pieces) bytes.append(piece);
  return bytes;
}

// "d1.dsk" for n = 0, and so on.
std::string disk_name(std::size_t n) {
  std::string name = "d";
  name.append(std::to_string(n + 1)).append(".dsk");
  return name;
}

// One kind of input: the disks' contents (disk 1 first; empty strings for the rest), the
// image, and, when set, a check of the recipe beyond the round trip.
struct RoundTripRow {
  const char* name;
  std::vector<std::string> disks;
  std::string image;
  // May be null, in which case the round trip and the size bound are the row's whole test.
  std::function<void(const Recipe&)> check;
  // Gives every disk slot the path of disk 1, so the same content is offered under each disk
  // number.
  bool same_path_for_all = false;
};

std::size_t count_kind(const Recipe& recipe, RecordKind kind) {
  std::size_t count = 0;
  for (const Record& record : recipe.records) count += record.kind == kind;
  return count;
}

// The disks come from different seeds, so long matches between them, or with the other random
// blocks, do not turn up by chance and the expected record counts hold.
std::vector<RoundTripRow> round_trip_rows() {
  const std::string disk_a = random_bytes(100000, 1);
  const std::string disk_b = random_bytes(50000, 2);
  std::string changed = disk_a;
  // Inverting the bits makes the byte differ whatever its value was.
  changed[50000] = static_cast<char>(~changed[50000]);
  return {
      {"image equal to one disk",
       {disk_a},
       disk_a,
       [](const Recipe& r) {
         ASSERT_EQ(r.records.size(), 1u);
         EXPECT_EQ(r.records[0].kind, RecordKind::COPY);
       }},
      {"image ending in zeros",
       {disk_a},
       joined({disk_a.substr(0, 5000), std::string(3000, '\0')}),
       [](const Recipe& r) {
         // Zeros at the end need no data, but the size is computed from the records alone, so an
         // empty LITERAL at 5000 + 3000 = 8000 has to mark where the image ends.
         EXPECT_EQ(r.records.back().kind, RecordKind::LITERAL);
         EXPECT_EQ(r.records.back().len, 0);
         EXPECT_EQ(r.records.back().rom_off, 8000);
       }},
      {"all-zero image",
       {disk_a},
       std::string(70000, '\0'),
       [](const Recipe& r) {
         // With nothing but zeros the end mark is the whole recipe.
         ASSERT_EQ(r.records.size(), 1u);
         EXPECT_EQ(r.records[0].rom_off, 70000);
       }},
      {"one-byte image", {disk_a}, "Z", nullptr},
      {"image shorter than the window", {disk_a}, disk_a.substr(10, 9), nullptr},
      {"disks shorter than the window", {"abcdefgh", "ijklmno"}, "abcdefghijklmno", nullptr},
      {"match running to a disk's end",
       {disk_b},
       joined({random_bytes(300, 9), disk_b.substr(20000)}),
       [](const Recipe& r) { EXPECT_EQ(count_kind(r, RecordKind::COPY), 1u); }},
      {"same bytes on several disks",
       {disk_b, disk_a, disk_b},
       disk_b.substr(100, 4000),
       [](const Recipe& r) {
         // The slice stands on disks 1 and 3 alike; the lowest number must win, which keeps the
         // choice predictable.
         ASSERT_EQ(r.records.size(), 1u);
         EXPECT_EQ(r.records[0].d, 1);
       }},
      {"eight identical disk paths",
       {disk_a},
       joined({disk_a.substr(1000, 2000), disk_a.substr(7, 99)}),
       [](const Recipe& r) {
         for (const Record& record : r.records) {
           if (record.kind == RecordKind::COPY) {
             EXPECT_EQ(record.d, 1);
           }
         }
       },
       true},
      {"one changed byte inside a long copy",
       {disk_a},
       changed,
       [](const Recipe& r) {
         // Two copies around the changed byte would fail this count. One copy has to run across
         // it, with a literal putting the right byte at 50000.
         EXPECT_EQ(count_kind(r, RecordKind::COPY), 1u);
         EXPECT_EQ(count_kind(r, RecordKind::LITERAL), 1u);
       }},
      {"0xff run",
       {disk_a},
       std::string(5000, '\xff'),
       [](const Recipe& r) {
         ASSERT_EQ(r.records.size(), 1u);
         EXPECT_EQ(r.records[0].kind, RecordKind::RLE);
       }},
      {"random block found nowhere",
       {disk_a},
       random_bytes(10000, 7),
       [](const Recipe& r) {
         // 10,000 bytes at no more than 4096 a line take at least three LITERAL records, so the
         // count is compared with the total and not with one.
         EXPECT_EQ(count_kind(r, RecordKind::LITERAL), r.records.size());
         for (const Record& record : r.records) EXPECT_LE(record.len, 4096);
       }},
      {"slices of several disks between fills",
       {disk_a, disk_b},
       joined({disk_b.substr(333, 7000), std::string(100, '\xff'), disk_a.substr(90000, 9000),
               std::string(500, '\0'), disk_b.substr(1, 40)}),
       [](const Recipe& r) { EXPECT_EQ(count_kind(r, RecordKind::COPY), 3u); }},
  };
}

// Makes the recipe of `row` through make_recipe, then rebuilds the image from it with the
// recipe reader and the assembly.
void check_round_trip(const RoundTripRow& row) {
  ScratchDir dir;
  MakeOptions options;
  options.image_path = dir / "image.rom";
  write_file(options.image_path, row.image);
  for (std::size_t n = 0; n < options.disk_paths.size(); ++n) {
    const std::string content = n < row.disks.size() ? row.disks[n] : "";
    options.disk_paths[n] = dir / disk_name(n);
    if (row.same_path_for_all) options.disk_paths[n] = dir / "d1.dsk";
    if (!row.same_path_for_all || n == 0) write_file(options.disk_paths[n], content);
  }
  options.out = dir / "made.vok";
  options.quiet = true;
  options.version = "test";
  make_recipe(options);

  const Recipe recipe = parse_vok(options.out);
  const DiskSet disks = load_disks(options.disk_paths);
  const std::int64_t size = compute_image_size(recipe.records);
  const Image image = assemble_image(recipe.records, disks, size, {});
  EXPECT_EQ(image.text(), row.image) << row.name;
  // The notes on the disks and the end line are left out: they grow with the disks read and
  // the count of records, not with the text the records take.
  const std::string text = read_file(options.out);
  std::size_t notes = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t line_end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view(text).substr(at, line_end - at);
    if (line.starts_with("# disk ") || line.starts_with("# end: ")) notes += line.size() + 1;
    at = line_end + 1;
  }
  EXPECT_LE(text.size() - notes, 200 + literal_stretch_cost(0, row.image.size())) << row.name;
  if (row.check) row.check(recipe);
}

TEST(MakeRecipe, RoundTripsEveryKindOfInput) {
  for (const RoundTripRow& row : round_trip_rows()) {
    SCOPED_TRACE(row.name);
    check_round_trip(row);
  }
}

// Large enough that the index is built in several chunks of window hashes (5 MiB of disks
// at stride 16 is more than 2^18 windows) and the text printed in several blocks (more than
// 65,536 chosen pieces): the result must be the same bytes on one thread and on four, and
// pass the maker's own read-back.
TEST(MakeRecipe, SameBytesWhateverTheThreadCount) {
  const std::string disk = random_bytes(3 << 20, 3);
  const std::string other = random_bytes(2 << 20, 6);
  std::string image = joined({disk.substr(1 << 20, 2 << 20), random_bytes(1 << 20, 4), disk});
  for (std::size_t at = 5; at < image.size(); at += 70001) image[at] ^= 0x5a;
  constexpr std::size_t short_copies = 70000;
  for (std::size_t i = 0; i < short_copies; ++i) {  // 40-byte slices from scattered offsets
    image += other.substr((i * 7919 * 41) % (other.size() - 40), 40);
  }
  ScratchDir dir;
  std::string made[2];
  for (int run = 0; run < 2; ++run) {
    MakeOptions options;
    options.image_path = dir / "image.rom";
    write_file(options.image_path, image);
    for (std::size_t n = 0; n < options.disk_paths.size(); ++n) {
      options.disk_paths[n] = dir / disk_name(n);
      write_file(options.disk_paths[n], n == 4 ? disk : n == 1 ? other : "");
    }
    options.out = dir / "made.vok";
    options.force = true;  // the second run replaces the first one's recipe
    options.jobs = run == 0 ? 1 : 4;
    options.quiet = true;
    make_recipe(options);
    made[run] = read_file(options.out);
  }
  EXPECT_EQ(made[0], made[1]);
  std::size_t copies = 0;
  for (std::size_t at = made[0].find("\nCOPY "); at != std::string::npos;
       at = made[0].find("\nCOPY ", at + 1)) {
    ++copies;
  }
  EXPECT_GT(copies, short_copies);
  // The random block as literal digits, a line for each copy, little else.
  EXPECT_LT(made[0].size(), 2 * (1 << 20) + short_copies * 60 + 200000u);
}

TEST(MakeRecipe, LiteralStretchCostMatchesTheLinesPrinted) {
  const std::string bytes = random_bytes(20000, 5);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // The rows sit where a line's length changes: no data, one byte past a full line, and offsets
  // that gain a hex digit midway. From 0xf000, 20,000 bytes take five lines, and the second one
  // starts at 0x10000, a digit longer.
  const std::pair<std::uint64_t, std::uint64_t> rows[] = {{0, 0},
                                                          {0, 1},
                                                          {0, 4096},
                                                          {0, 4097},
                                                          {0xff0, 4096},
                                                          {0xf000, 20000},
                                                          {0xfffff000, 9000},
                                                          {0xfff, 1},
                                                          {(std::uint64_t{1} << 62) - 5000, 12000}};
  for (const auto& [begin, size] : rows) {
    std::size_t printed = 0;
    std::string line;
    // An empty stretch still enters the loop once, because it is printed as one LITERAL line
    // without data and the cost has to count that line.
    for (std::uint64_t at = 0; at < size || (size == 0 && at == 0); at += 4096) {
      const std::uint64_t chunk = std::min<std::uint64_t>(4096, size - at);
      // append_record adds to the end of the string, so without this each size would include the
      // lines before it.
      line.clear();
      append_record(line, Record::literal_of(static_cast<std::int64_t>(begin + at),
                                             {data + at, static_cast<std::size_t>(chunk)}));
      printed += line.size();
      if (size == 0) break;
    }
    EXPECT_EQ(literal_stretch_cost(begin, size), printed) << begin << " + " << size;
  }
}

// The status of make_recipe(options) in a child whose address space may grow by `headroom`
// bytes past what it holds when it starts; bad_alloc counts as the 71 that vok gives it.
int status_under_limit(const MakeOptions& options, std::size_t headroom) {
  return run_in_child([&] {
           if (!testing_support::limit_address_space_growth(headroom)) ::_exit(3);
           try {
             make_recipe(options);
           } catch (const std::bad_alloc&) {
             ::_exit(exit_status::no_memory);
           }
         })
      .status;
}

// A run that passes under an address-space limit passes under every larger one: what the
// threads take (their stacks, the C library's arenas for them) must not grow with the room
// the limit leaves, nor a large buffer give up where a smaller way to have it would fit. The
// limits go up in steps of 8 MiB from one that no run fits in, on eight threads whatever the
// cores (more threads than cores only share them).
TEST(MakeRecipe, MoreAddressSpaceNeverFailsWhereLessPassed) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  ScratchDir dir;
  MakeOptions options;
  std::vector<std::string> disks;
  for (std::size_t n = 0; n < options.disk_paths.size(); ++n) {
    disks.push_back(random_bytes(std::size_t{1} << 20, static_cast<std::uint32_t>(20 + n)));
    options.disk_paths[n] = dir / disk_name(n);
    write_file(options.disk_paths[n], disks.back());
  }
  std::string image;
  for (std::size_t piece = 0; image.size() < (std::size_t{12} << 20); ++piece) {
    const std::string& disk = disks[piece * 5 % disks.size()];
    const std::size_t at = piece * 104729 % (disk.size() / 2);
    image += disk.substr(at, disk.size() / 2 - piece % 7 * 1000);
    image += random_bytes(300, static_cast<std::uint32_t>(piece));
  }
  options.image_path = dir / "image.rom";
  write_file(options.image_path, image);
  options.out = dir / "made.vok";
  options.force = true;  // each run replaces the recipe of the one before
  options.jobs = 8;
  options.quiet = true;
  options.version = "test";

  constexpr std::size_t step = std::size_t{8} << 20;
  std::string table;  // "headroom in MiB=status" for each run, for the message
  std::size_t first_pass = 0;
  bool failed_after_passing = false;
  for (std::size_t headroom = step; headroom <= 80 * step; headroom += step) {
    const int status = status_under_limit(options, headroom);
    table += " " + std::to_string(headroom >> 20) + "=" + std::to_string(status);
    ASSERT_TRUE(status == 0 || status == exit_status::no_memory) << table;
    if (status == 0 && first_pass == 0) first_pass = headroom;
    if (status != 0 && first_pass != 0) failed_after_passing = true;
  }
  EXPECT_GT(first_pass, step) << "the smallest limit should be too small:" << table;
  EXPECT_NE(first_pass, 0u) << "no limit was large enough:" << table;
  EXPECT_FALSE(failed_after_passing) << table;
}

}  // namespace
}  // namespace vok
