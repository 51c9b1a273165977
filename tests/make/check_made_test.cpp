// Tests of the read-back of a made recipe: passing in any window size, with sections, on any
// number of threads, and any difference an internal error.

#include "make/check_made.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/failure.h"
#include "recipe/writer.h"

namespace vok {
namespace {

// Disk 1 holds the bytes 0, 1, ... 255; the image is disk bytes 16..79, then "AB", then 30
// bytes 0xee and 8 zeros.
struct CheckMadeTest : ::testing::Test {
  CheckMadeTest() {
    std::string disk;
    for (int i = 0; i < 256; ++i) disk += static_cast<char>(i);
    disks[0] = ByteBuffer::copy_of(disk);
    image = disk.substr(16, 64) + "AB" + std::string(30, '\xee') + std::string(8, '\0');
  }
  std::span<const std::uint8_t> image_bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()};
  }
  DiskSet disks;
  std::string image;
};

const char* const good_recipe =
    "VOKv1\n"
    "COPY rom_off=0x0 d=1 disk_off=0x10 len=0x40\n"
    "LITERAL rom_off=0x40 data=4142\n"
    "RLE rom_off=0x42 byte=0xee len=0x1e\n"
    "LITERAL rom_off=0x68 data=\n";

TEST_F(CheckMadeTest, TheRecipeThatRebuildsTheImagePassesInAnyWindowSize) {
  for (const std::uint64_t window : {1u, 7u, 16u, 64u, 1024u}) {
    EXPECT_NO_THROW(check_made_recipe(good_recipe, {}, image_bytes(), disks, window)) << window;
  }
  // A COPY laid first and fixed by a LITERAL after it, across windows.
  image[20] = 'x';
  std::string overlay = good_recipe;
  overlay.insert(overlay.find("LITERAL"), "LITERAL rom_off=0x14 data=78\n");
  EXPECT_NO_THROW(check_made_recipe(overlay, {}, image_bytes(), disks, 8));
}

// The records that place, then the LITERAL lines, each section in image order; a fix of the
// COPY in the second section.
TEST_F(CheckMadeTest, SectionsEachInImageOrderPassInAnyWindowSize) {
  image[20] = 'x';
  const std::string placing =
      "VOKv1\n"
      "COPY rom_off=0x0 d=1 disk_off=0x10 len=0x40\n"
      "RLE rom_off=0x42 byte=0xee len=0x1e\n";
  const std::string literal =
      "LITERAL rom_off=0x14 data=78\n"
      "LITERAL rom_off=0x40 data=4142\n"
      "LITERAL rom_off=0x68 data=\n";
  const std::size_t sections[] = {placing.size()};
  for (const std::uint64_t window : {1u, 7u, 16u, 64u, 1024u}) {
    EXPECT_NO_THROW(check_made_recipe(placing + literal, sections, image_bytes(), disks, window))
        << window;
  }
  // Read as one section, the same text places a record before the one ahead of it.
  EXPECT_THROW(check_made_recipe(placing + literal, {}, image_bytes(), disks, 16), Failure);
  // The fix before the COPY it fixes, in a section of its own: the COPY overwrites it.
  const std::string fix_first = "LITERAL rom_off=0x14 data=78\n" + placing +
                                "LITERAL rom_off=0x40 data=4142\nLITERAL rom_off=0x68 data=\n";
  const std::size_t fix_sections[] = {29, 29 + placing.size()};
  EXPECT_THROW(check_made_recipe(fix_first, fix_sections, image_bytes(), disks, 16), Failure);
}

// A text of several pieces (4 MiB at a time in all) is parsed a piece per thread: any number of
// threads passes the recipe, and of two bad lines in different pieces the first one is reported,
// by its number in the whole text, whichever thread reads it.
TEST(CheckMadeInPieces, ThreadsChangeNeitherTheOutcomeNorTheFailure) {
  std::vector<std::uint8_t> image(std::size_t{5} << 20);
  std::uint32_t state = 1;
  for (std::uint8_t& byte : image)
    byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
  std::string text = "VOKv1\n";
  for (std::size_t at = 0; at < image.size(); at += 4096) {
    append_record(text,
                  Record::literal_of(static_cast<std::int64_t>(at), {image.data() + at, 4096}));
  }
  ASSERT_GT(text.size(), std::size_t{10} << 20);
  const DiskSet disks;
  for (const int threads : {1, 2, 3}) {
    EXPECT_NO_THROW(check_made_recipe(text, {}, image, disks, std::uint64_t{1} << 20, threads))
        << threads;
  }
  // Replaces the line after `offset` with `line`; returns its number in the whole text.
  const auto bad_line_at = [&](std::size_t offset, const char* line) {
    const std::size_t start = text.find("\nLITERAL", offset) + 1;
    text.replace(start, text.find('\n', start) - start, line);
    return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n') + 1;
  };
  const auto first_bad = bad_line_at(std::size_t{5} << 20, "LITERAL rom_off=0xZZ data=");
  bad_line_at(std::size_t{9} << 20, "COPY rom_off=0x0");
  std::vector<std::string> messages;
  for (const int threads : {1, 2, 3}) {
    try {
      check_made_recipe(text, {}, image, disks, std::uint64_t{1} << 20, threads);
      ADD_FAILURE() << threads << ": no failure";
    } catch (const Failure& failure) {
      messages.push_back(failure.message());
    }
  }
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[0].find("0xZZ"), std::string::npos) << messages[0];
  EXPECT_TRUE(messages[0].starts_with("made recipe:" + std::to_string(first_bad) + ": "))
      << messages[0] << " (line " << first_bad << ")";
  EXPECT_EQ(messages[1], messages[0]);
  EXPECT_EQ(messages[2], messages[0]);
}

TEST_F(CheckMadeTest, AnyDifferenceIsAnInternalError) {
  struct Row {
    const char* name;
    std::string text;
    const char* message_part;
  };
  const Row rows[] = {
      {"one byte wrong",
       "COPY rom_off=0x0 d=1 disk_off=0x11 len=0x40\nLITERAL rom_off=0x40 data=4142\n"
       "RLE rom_off=0x42 byte=0xee len=0x1e\nLITERAL rom_off=0x68 data=\n",
       "does not rebuild the image"},
      {"trailing zeros missing",
       "COPY rom_off=0x0 d=1 disk_off=0x10 len=0x40\n"
       "LITERAL rom_off=0x40 data=4142\nRLE rom_off=0x42 byte=0xee len=0x1e\n",
       "rebuilds an image of 96 bytes, not 104"},
      {"too long", std::string(good_recipe) + "RLE rom_off=0x68 byte=0 len=1\n", "not 104"},
      {"out of order",
       "RLE rom_off=0x42 byte=0xee len=0x1e\nLITERAL rom_off=0x68 data=\n"
       "COPY rom_off=0x0 d=1 disk_off=0x10 len=0x40\nLITERAL rom_off=0x40 data=4142\n",
       "internal error: the recipe made"},  // a difference, whichever is seen first
  };
  for (const Row& row : rows) {
    try {
      check_made_recipe(row.text, {}, image_bytes(), disks, 16);
      ADD_FAILURE() << row.name << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), exit_status::software) << row.name;
      EXPECT_NE(failure.message().find(row.message_part), std::string::npos)
          << row.name << ": " << failure.message();
      EXPECT_TRUE(failure.message().ends_with("; nothing was written")) << row.name;
    }
  }
}

}  // namespace
}  // namespace vok
