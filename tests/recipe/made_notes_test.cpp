// Tests of vok make's notes read from a recipe: read back as printed, what is no note, where the
// end line stands, and the comment escapes undone.

#include "recipe/made_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/rows.h"
#include "recipe/writer.h"

namespace vok {
namespace {

using testing_support::for_each_row;

const std::string digest_a(64, 'a');

// A recipe as vok make writes one: the notes read back as they were printed, whatever the
// names hold (a comma, a backslash, a control character, a line separator).
TEST(MadeNotes, ReadBackAsPrinted) {
  const std::string image_name = "game, final \\ edition\x01.rom";
  const std::string disk_name = "Game (Disk 3)\xE2\x80\xA8, 2.img";
  const std::string text = "VOKv1\n" + maker_note("1.2.3") +
                           image_note(escape_for_comment(image_name), 1) +
                           disk_note(3, escape_for_comment(disk_name), 1474560) + "DISK_SHA256 3 " +
                           digest_a + "\n" + disk_note(8, "d8.dsk", 0) + "ROM_SHA256 " + digest_a +
                           "\n\nRLE rom_off=0 byte=1 len=1\n" + end_note(1234, digest_a);
  EXPECT_NE(text.find("# image: game, final \\x5c edition\\x01.rom, 1 byte\n"), text.npos);
  EXPECT_NE(text.find("# disk 3: Game (Disk 3)\\u2028, 2.img, 1,474,560 bytes\n"), text.npos);
  EXPECT_TRUE(text.ends_with("# end: 1,234 records, sha256 " + digest_a + "\n"));

  const MadeNotes notes = read_made_notes(text);
  EXPECT_EQ(notes.maker_version, "1.2.3");
  ASSERT_TRUE(notes.image);
  EXPECT_EQ(notes.image->name, image_name);
  EXPECT_EQ(notes.image->size, 1u);
  ASSERT_EQ(notes.disks.size(), 2u);
  EXPECT_EQ(notes.disks[0].disk, 3);
  EXPECT_EQ(notes.disks[0].file.name, disk_name);
  EXPECT_EQ(notes.disk_size(3), 1474560u);
  EXPECT_EQ(notes.disk_size(8), 0u);
  EXPECT_EQ(notes.disk_size(1), std::nullopt);
  ASSERT_TRUE(notes.end);
  EXPECT_EQ(notes.end->records, 1234u);
  EXPECT_EQ(notes.end->digest, digest_a);
  EXPECT_EQ(notes.end->offset, text.rfind("# end: "));
  EXPECT_EQ(notes.end->line, 10u);
  EXPECT_FALSE(notes.end->text_after);
  EXPECT_EQ(notes.last_line, 10u);
  EXPECT_EQ(end_note_size(1234), end_note(1234, digest_a).size());
  EXPECT_EQ(end_note(1, digest_a), "# end: 1 record, sha256 " + digest_a + "\n");
}

// Recipes that vok make did not write, or notes that are not whole, give nothing: such a
// recipe works as any other.
TEST(MadeNotes, WhatIsNoNote) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"empty", ""},
      {"an older recipe", "VOKv1\nROM_SHA256 " + digest_a + "\nRLE rom_off=0 byte=1 len=1\n"},
      {"notes after the first record are no notes",
       "RLE rom_off=0 byte=1 len=1\n# made by vok make 1\n# image: a.rom, 1 byte\n"
       "# disk 1: d.dsk, 1 byte\n"},
      {"a size grouped wrongly", "# image: a.rom, 1474,560 bytes\n# disk 1: d.dsk, 01 bytes\n"},
      {"one byte in the plural, more in the singular",
       "# image: a.rom, 1 bytes\n# disk 1: d.dsk, 2 byte\n"},
      {"a disk outside 1 to 8", "# disk 9: d.dsk, 1 byte\n# disk 0: d.dsk, 1 byte\n"},
      {"no name separator", "# disk 1 d.dsk, 1 byte\n# image: a.rom 1 byte\n"},
      {"an end line in capitals", "# end: 1 record, sha256 " + std::string(64, 'A') + "\n"},
      {"an end line cut within its digest", "# end: 1 record, sha256 " + digest_a.substr(9)},
      {"an end line cut within its count", "# end: 1,2"},
      {"an end line with more after its digest",
       "# end: 1 record, sha256 " + digest_a + " and more\n"},
      {"a whole end line before a cut one",
       "# end: 1 record, sha256 " + digest_a + "\n# end: 2 records, sha256 aa\n"},
  };
  for_each_row(rows, [](const Row& row) {
    const MadeNotes notes = read_made_notes(row.text);
    EXPECT_FALSE(notes.maker_version);
    EXPECT_FALSE(notes.image);
    EXPECT_TRUE(notes.disks.empty());
    EXPECT_FALSE(notes.end);
  });
}

TEST(MadeNotes, WhereTheEndLineStands) {
  struct Row {
    const char* name;
    std::string text;
    std::uint64_t line;
    bool text_after;
  };
  const std::string end = end_note(1, digest_a);
  const Row rows[] = {
      {"last, without its line break", "A\n" + end.substr(0, end.size() - 1), 2, false},
      {"last, with CR LF", "A\r\n" + end.substr(0, end.size() - 1) + "\r\n", 2, false},
      {"followed by blank lines", "A\n" + end + "\n  \n", 2, false},
      {"first", end, 1, false},
      {"followed by a record", "A\n" + end + "RLE rom_off=0 byte=1 len=1\n", 2, true},
      {"the last of two", end + "B\n" + end, 3, false},
  };
  for_each_row(rows, [](const Row& row) {
    const MadeNotes notes = read_made_notes(row.text);
    ASSERT_TRUE(notes.end);
    EXPECT_EQ(notes.end->line, row.line);
    EXPECT_EQ(notes.end->text_after, row.text_after);
  });
}

// A recipe of several MiB scanned on threads, a part each: the end line found and numbered as
// on one thread wherever it stands, also where a part begins with it.
TEST(MadeNotes, TheSameOnThreads) {
  const std::string end = end_note(1, digest_a);
  const std::string filler = "RLE rom_off=0 byte=1 len=1 # end: not at a line start\n";
  std::string body;
  while (body.size() < (std::size_t{5} << 20)) body += filler;
  struct Row {
    std::string name;
    std::string text;
    bool has_end = true;
  };
  std::vector<Row> rows = {
      {"no end line", "VOKv1\n" + body, false},
      {"last", "VOKv1\n" + body + end},
      {"first, then records", end + body},
      {"among the records", body + end + body},
      {"the last of two far apart", end + body + end + body},
  };
  // An end line starting exactly where the second of three parts does: a third of the text.
  const std::size_t part = body.size();
  const std::string at_a_part =
      body + end + "# " + std::string(2 * part - end.size() - 3, 'x') + "\n";
  rows.push_back({"where a part begins", at_a_part});
  for_each_row(rows, [&](const Row& row) {
    const MadeNotes one = read_made_notes(row.text, 1);
    ASSERT_EQ(one.end.has_value(), row.has_end);
    for (int threads = 2; threads <= 6; ++threads) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const MadeNotes shared = read_made_notes(row.text, threads);
      EXPECT_EQ(shared.last_line, one.last_line);
      ASSERT_EQ(shared.end.has_value(), one.end.has_value());
      if (!one.end) continue;
      EXPECT_EQ(shared.end->offset, one.end->offset);
      EXPECT_EQ(shared.end->line, one.end->line);
      EXPECT_EQ(shared.end->text_after, one.end->text_after);
    }
    // The truth, counted here.
    EXPECT_EQ(one.last_line,
              static_cast<std::uint64_t>(std::count(row.text.begin(), row.text.end(), '\n')) +
                  (row.text.ends_with('\n') ? 0 : 1));
    if (one.end) {
      const std::string_view before = std::string_view(row.text).substr(0, one.end->offset);
      EXPECT_TRUE(std::string_view(row.text).substr(one.end->offset).starts_with(end));
      EXPECT_EQ(one.end->line,
                static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n')) + 1);
    }
  });
  EXPECT_EQ(read_made_notes(at_a_part, 3).end->offset, part);
}

TEST(MadeNotes, UnescapeUndoesTheCommentEscapes) {
  for (const std::string& name :
       {std::string("plain.dsk"), std::string("a\\b\x7f\n\t.dsk"),
        std::string("\xC2\x85\xE2\x80\xA9"), std::string("caf\xC3\xA9 \\x.dsk")}) {
    EXPECT_EQ(unescape_comment(escape_for_comment(name)), name) << escape_for_comment(name);
  }
  EXPECT_EQ(unescape_comment("\\q \\x4 \\u12"), "\\q \\x4 \\u12");  // not escapes: kept
}

}  // namespace
}  // namespace vok
