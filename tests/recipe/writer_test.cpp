// Tests of the record printer: costs that are printed lengths, lowercase hex read back, fixed
// widths, data of every byte value, and comment escapes kept to one line.

#include "recipe/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "recipe/reader.h"

namespace vok {
namespace {

// Prints records with append_record() and checks the text in three ways: its length against
// record_cost() and the cost function of the record's kind, its characters against expected lines,
// and its meaning by reading it back with parse_vok_text(). The tests run over tables of rows, so
// a new case is mostly a new row. The last test prints no record: it checks that
// escape_for_comment() leaves text that the reader still takes as a single comment.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

struct CostRow {
  const char* name;
  Record record;
};

// Both data arrays have static storage, so they outlive the records that cost_rows() builds from
// them.
std::vector<std::uint8_t> data_4096(4096, 0xA5);
const std::uint8_t data_3[] = {0x00, 0x0f, 0xff};

// The values sit on both sides of a change in digit count: 0xf prints one hex digit, 0x10 two, and
// the largest offset sixteen. Zero still takes one digit, as in 0x0, and an empty literal has no
// data digits at all.
std::vector<CostRow> cost_rows() {
  return {
      {"copy zeros", Record::copy(0, 1, 0, 0)},
      {"copy 0xf", Record::copy(0xf, 8, 0xf, 0xf)},
      {"copy 0x10", Record::copy(0x10, 2, 0x10, 0x10)},
      {"copy largest", Record::copy(int64_max, 3, int64_max, int64_max)},
      {"literal empty", Record::literal_of(0, {})},
      {"literal 3", Record::literal_of(0x10, data_3)},
      {"literal 4096 at largest", Record::literal_of(int64_max, data_4096)},
      {"rle zero", Record::rle(0, 0, 0)},
      {"rle 0xf", Record::rle(0xf, 0xf, 0xf)},
      {"rle 0x10", Record::rle(0x10, 0x10, 0x10)},
      {"rle 0xff largest", Record::rle(int64_max, 0xff, int64_max)},
  };
}

TEST(RecordWriter, CostIsThePrintedLength) {
  for (const CostRow& row : cost_rows()) {
    // In width 5 the largest offset overflows its field and must be costed at its full 16 digits;
    // in width 16 it fits exactly. Small values take the padded path in both: 0x10 costs as
    // 0x00010 in width 5.
    for (const int width : {5, 16}) {
      for (const bool data_first : {false, true}) {
        const RecordStyle style{width, width, width, data_first};
        std::string line;
        append_record(line, row.record, style);
        EXPECT_EQ(record_cost(row.record, style), line.size())
            << row.name << " in width " << width << ": " << line;
        // The place of the data matters to a LITERAL line alone, so the other kinds are done once
        // their cost is checked in this style.
        if (row.record.kind != RecordKind::LITERAL) continue;
        const Recipe recipe = parse_vok_text(line, "line");  // its data, in either order
        // An ASSERT leaves the test at once; with a mere EXPECT, a line that gave no record would
        // go on to index an empty vector.
        ASSERT_EQ(recipe.records.size(), 1u) << line;
        EXPECT_EQ(recipe.records[0].rom_off, row.record.rom_off) << line;
        EXPECT_TRUE(std::ranges::equal(recipe.records[0].data(), row.record.data())) << line;
      }
    }
    // Without a style, numbers print in their shortest form, which is the form that the cost
    // functions taking bare numbers must match.
    std::string line;
    append_record(line, row.record);
    EXPECT_EQ(record_cost(row.record), line.size()) << row.name << ": " << line;
    const auto rom_off = static_cast<std::uint64_t>(row.record.rom_off);
    const auto len = static_cast<std::uint64_t>(row.record.len);
    // These functions must agree with the printer without being handed a record. For "copy 0x10"
    // the line is "COPY rom_off=0x10 d=2 disk_off=0x10 len=0x10" and its line feed, 45 characters
    // in all.
    switch (row.record.kind) {
      case RecordKind::COPY:
        EXPECT_EQ(copy_cost(rom_off, static_cast<int>(row.record.d),
                            static_cast<std::uint64_t>(row.record.disk_off), len),
                  line.size())
            << row.name;
        break;
      case RecordKind::LITERAL:
        // The cost of a literal follows from its offset and byte count, two digits a byte, so the
        // data itself is not passed.
        EXPECT_EQ(literal_cost(rom_off, len), line.size()) << row.name;
        break;
      case RecordKind::RLE:
        EXPECT_EQ(rle_cost(rom_off, static_cast<std::uint8_t>(row.record.byte), len), line.size())
            << row.name;
        break;
    }
  }
}

TEST(RecordWriter, PrintsLowercaseHexAndReadsBack) {
  struct Row {
    Record record;
    const char* line;
  };
  const Row rows[] = {
      {Record::copy(0x100, 2, 0xABC, 0x80), "COPY rom_off=0x100 d=2 disk_off=0xabc len=0x80\n"},
      {Record::copy(0, 8, 0, 0), "COPY rom_off=0x0 d=8 disk_off=0x0 len=0x0\n"},
      {Record::literal_of(0x180, data_3), "LITERAL rom_off=0x180 data=000fff\n"},
      {Record::literal_of(0x5, {}), "LITERAL rom_off=0x5 data=\n"},
      {Record::rle(0x184, 0xff, 0x7c), "RLE rom_off=0x184 byte=0xff len=0x7c\n"},
      {Record::rle(int64_max, 0, 1), "RLE rom_off=0x7fffffffffffffff byte=0x0 len=0x1\n"},
  };
  for (const Row& row : rows) {
    std::string line;
    append_record(line, row.record);
    EXPECT_EQ(line, row.line);
    const Recipe recipe = parse_vok_text(line, "line");
    ASSERT_EQ(recipe.records.size(), 1u) << row.line;
    const Record& read = recipe.records[0];
    // Fields that the line does not print are compared too: a COPY read back must hold the same
    // byte as one made by Record::copy(), so the reader and the factories have to agree on unused
    // fields.
    EXPECT_EQ(read.kind, row.record.kind) << row.line;
    EXPECT_EQ(read.rom_off, row.record.rom_off) << row.line;
    EXPECT_EQ(read.len, row.record.len) << row.line;
    EXPECT_EQ(read.disk_off, row.record.disk_off) << row.line;
    EXPECT_EQ(read.d, row.record.d) << row.line;
    EXPECT_EQ(read.byte, row.record.byte) << row.line;
  }
}

// Fixed widths pad rom_off, len and disk_off with zeros (d, byte and data stay as they are);
// a number wider than its width prints whole; data_first moves only a LITERAL line's data
// ahead of its offset. The packed style's widths for an image cover its last offset (made
// odd, so that every LITERAL line is of even length) and, for disk_off, the last offset of
// the largest disk.
TEST(RecordWriter, FixedWidthsReadBackAsTheSameRecord) {
  struct Row {
    Record record;
    // The numbers are the widths of rom_off, len and disk_off, in that order, though disk_off
    // prints before len: {5, 5, 4} gives disk_off=0x0abc and len=0x00080. A width of 0 pads
    // nothing.
    RecordStyle style;
    const char* line;
  };
  const Row rows[] = {
      {Record::copy(0x100, 2, 0xABC, 0x80),
       {5, 5, 4},
       "COPY rom_off=0x00100 d=2 disk_off=0x0abc len=0x00080\n"},
      {Record::copy(0x100, 2, 0xABC, 0x80),
       {5, 0, 0},
       "COPY rom_off=0x00100 d=2 disk_off=0xabc len=0x80\n"},
      {Record::literal_of(0x180, data_3), {5, 5, 4}, "LITERAL rom_off=0x00180 data=000fff\n"},
      {Record::literal_of(0x180, data_3), {5, 5, 4, true}, "LITERAL data=000fff rom_off=0x00180\n"},
      {Record::literal_of(0x180, {}), {5, 5, 4, true}, "LITERAL data= rom_off=0x00180\n"},
      {Record::copy(0x100, 2, 0xABC, 0x80),
       {5, 5, 4, true},
       "COPY rom_off=0x00100 d=2 disk_off=0x0abc len=0x00080\n"},
      {Record::rle(0x0, 0xff, 0x7c), {3, 3, 2}, "RLE rom_off=0x000 byte=0xff len=0x07c\n"},
      {Record::rle(0x123456, 0, 0x12345), {3, 3, 2}, "RLE rom_off=0x123456 byte=0x0 len=0x12345\n"},
  };
  for (const Row& row : rows) {
    std::string line;
    append_record(line, row.record, row.style);
    EXPECT_EQ(line, row.line);
    EXPECT_EQ(record_cost(row.record, row.style), line.size()) << row.line;
    const Recipe recipe = parse_vok_text(line, "line");
    ASSERT_EQ(recipe.records.size(), 1u) << row.line;
    EXPECT_EQ(recipe.records[0].rom_off, row.record.rom_off) << row.line;
    EXPECT_EQ(recipe.records[0].len, row.record.len) << row.line;
    EXPECT_EQ(recipe.records[0].disk_off, row.record.disk_off) << row.line;
  }
  struct WidthRow {
    std::uint64_t image_size;
    std::uint64_t disk_size;
    int image_width;  // rom_off and len
    int disk_width;
  };
  // Size 17 has last offset 0x10: two digits, which do for disk_off, while the image width goes up
  // to 3. Size 0x1000 ends at 0xfff and needs 3 for both; one byte more gives 0x1000, so 4 for the
  // disk and 5 for the image. An empty image still gets width 1. At 2^63 the last offset has 16
  // digits and the width stays 16, the one even image width here.
  const WidthRow widths[] = {
      {0, 0, 1, 1},
      {1, 1, 1, 1},
      {16, 16, 1, 1},
      {17, 17, 3, 2},
      {0x1000, 0x1000, 3, 3},
      {0x1001, 0x1001, 5, 4},
      {0x100000, 1474560, 5, 6},
      {0x100001, 0x400000, 7, 6},
      {std::uint64_t{1} << 63, std::uint64_t{1} << 63, 16, 16},
  };
  for (const WidthRow& row : widths) {
    const RecordStyle style = RecordStyle::packed(row.image_size, row.disk_size);
    EXPECT_TRUE(style.data_first);
    EXPECT_EQ(style.rom_off_digits, row.image_width) << row.image_size;
    EXPECT_EQ(style.len_digits, row.image_width) << row.image_size;
    EXPECT_EQ(style.disk_off_digits, row.disk_width) << row.disk_size;
  }
}

// The data digits are printed 16 bytes a step with a plain tail: every byte value, at lengths
// around the step, must print as its two lowercase digits and read back as itself.
TEST(RecordWriter, DataOfEveryByteValuePrintsAndReadsBack) {
  // Since 7 is odd, i * 7 + 3 modulo 256 takes each byte value once in 256 steps, so the sizes 256
  // and 289 cover them all. The 33 bytes more allow a length of two steps and a tail of one after
  // that.
  std::vector<std::uint8_t> all(256 + 33);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (const std::size_t size : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 256u, 289u}) {
    const std::span<const std::uint8_t> data(all.data(), size);
    std::string expected = "LITERAL rom_off=0x0 data=";
    for (const std::uint8_t byte : data) {
      // The expected digits are made one at a time, high half first (0x0a gives "0a"), so they do
      // not depend on the printer's 16-byte step.
      expected += "0123456789abcdef"[byte >> 4];
      expected += "0123456789abcdef"[byte & 0xF];
    }
    expected += "\n";
    std::string line;
    append_record(line, Record::literal_of(0, data));
    EXPECT_EQ(line, expected) << size;
    const Recipe recipe = parse_vok_text(line, "line");
    ASSERT_EQ(recipe.records.size(), 1u);
    // The form of std::equal with both ends also fails when the lengths differ, so data cut short
    // is caught.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), recipe.records[0].data().begin(),
                           recipe.records[0].data().end()))
        << size;
  }
}

TEST(RecordWriter, CommentEscapesStayOneLine) {
  struct Row {
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {"disk.img", "disk.img"},       {"a\nb", "a\\x0ab"},
      {"a\rb\x0b", "a\\x0db\\x0b"},   {"back\\slash", "back\\x5cslash"},
      {"nel\xc2\x85", "nel\\u0085"},  {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\u2028ps\\u2029"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(escape_for_comment(row.input), row.expected) << row.input;
    // Were a line feed left in, the "b" of "a\nb" would begin a line of its own outside the
    // comment.
    const Recipe recipe = parse_vok_text("# " + escape_for_comment(row.input) + "\n", "comment");
    EXPECT_TRUE(recipe.records.empty()) << row.input;
  }
}

}  // namespace
}  // namespace vok
