// The one-pass reader of common record lines: which lines it takes, and that every line,
// taken or left, reads exactly as the full grammar reads it (records, line numbers, data
// bytes, or the failure's status and message) in any place of a recipe and with any break.

#include "recipe/fast_record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/printable.h"
#include "recipe/reader.h"

namespace vok {
namespace {

using ::vok::testing_support::printable;

// Puts every field into the text, also those the kind does not use, so a stray value left by one
// of the two readers shows up as a difference. The order is kind, line, rom_off, d, disk_off, len,
// byte, and for LITERAL the data bytes in decimal.
std::string describe(const Record& record) {
  std::string text = std::string(kind_name(record.kind)) + "@" + std::to_string(record.line) + " " +
                     std::to_string(record.rom_off) + " " + std::to_string(record.d) + " " +
                     std::to_string(record.disk_off) + " " + std::to_string(record.len) + " " +
                     std::to_string(record.byte);
  if (record.kind == RecordKind::LITERAL) {
    text += " data";
    for (const std::uint8_t byte : record.data()) {
      text += " ";
      text += std::to_string(byte);
    }
  }
  return text;
}

// Everything a reading gives: each record with its line, the digests, or the failure.
std::string outcome_of(std::string_view text, LinePath path) {
  // A failure is turned into text like a success, so two readings can be compared with one string
  // comparison even when both are meant to fail. An exception of another type passes through and
  // fails the test.
  try {
    const Recipe recipe = parse_vok_text(text, "r.vok", nullptr, path);
    // Appends only: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string outcome = "rom ";
    // A dash stands for a missing image digest, so having none differs from having an empty one.
    outcome += recipe.expected_rom.value_or("-");
    for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
      outcome += "\ndisk ";
      outcome += std::to_string(disk) + " " + digest;
    }
    for (const Record& record : recipe.records) {
      outcome += "\n";
      outcome += describe(record);
    }
    return outcome;
  } catch (const Failure& failure) {
    std::string outcome = "failure ";
    // The status and the message both count: a reader that fails on the same line but words it
    // differently does not pass.
    outcome += std::to_string(failure.status());
    outcome += " ";
    outcome += failure.message();
    return outcome;
  }
}

struct LineRow {
  std::string line;
  // False says only that the one-pass reader leaves the line alone, not that the line is wrong.
  // The full grammar then reads it or reports the failure.
  bool common;  // taken by the one-pass reader
};

// Forty hex digits, thus 20 bytes, with letters in both cases. Rows join it to reach longer data,
// such as 40 + 40 + 2 = 82 digits, and put a bad character after the first 40 or 80 digits. It has
// to stay above line_rows, since objects in one source file are initialized in the order of their
// definitions and the rows copy it.
const std::string forty_digits = "00112233445566778899aabbccddeeffAABBCCDD";

// The rows come in pairs around each limit. Fifteen hex digits or eighteen decimal digits are
// taken, and such values fit a signed 64-bit integer without an overflow check; longer numbers are
// left, even 0x7fffffffffffffff, which would fit, or a 1 behind many zeros. The disk number is
// taken in decimal only, so d=01 passes and d=0x1 does not. COPY and RLE have one order of keys,
// while LITERAL is taken with either key first. One single space must separate the fields, and
// nothing may follow the last one.
const LineRow line_rows[] = {
    // The common shapes.
    {"COPY rom_off=0x10 d=1 disk_off=0x20 len=0x30", true},
    {"COPY rom_off=16 d=01 disk_off=0 len=7", true},
    {"COPY rom_off=0X10 d=1 disk_off=0x2 len=0x3", true},
    {"COPY rom_off=0xABCDEF d=8 disk_off=0xabcdef len=0xA", true},
    {"COPY rom_off=0xfffffffffffffff d=999999999999999999 disk_off=999999999999999999 len=1", true},
    {"COPY rom_off=0 d=0 disk_off=0 len=0", true},
    {"RLE rom_off=0x5 byte=0x1ff len=3", true},
    {"LITERAL rom_off=0x0 data=aBcD", true},
    {"LITERAL rom_off=0 data=", true},
    {"LITERAL rom_off=1 data=" + forty_digits, true},
    {"LITERAL rom_off=1 data=" + forty_digits + forty_digits + "01", true},
    {"LITERAL data=ab rom_off=0", true},
    {"LITERAL data= rom_off=0x10", true},
    {"LITERAL data=" + forty_digits + forty_digits + "01 rom_off=0x00123", true},
    // Numbers that need the full grammar.
    {"COPY rom_off=0x7fffffffffffffff d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0x8000000000000000 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0x0000000000000000001 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=9223372036854775807 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=9223372036854775808 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0 d=9223372036854775808 disk_off=0 len=1", false},
    {"COPY rom_off=0x1_0 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0x_1 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=1_0 d=1_0 disk_off=0 len=1", false},
    {"COPY rom_off=+5 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=-5 d=-1 disk_off=0 len=-1", false},
    {"COPY rom_off=5 d=+1 disk_off=0 len=1", false},
    {"COPY rom_off=+0x5 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=\u0661 d=\u0662 disk_off=0x\u0663 len=1", false},
    {"COPY rom_off=\u00B2 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0x d=1 disk_off=0 len=1", false},
    {"COPY rom_off= d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0xg d=1 disk_off=0 len=1", false},
    {"COPY rom_off=1e3 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0 d=0x1 disk_off=0 len=1", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1x", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=0x1\xFF", false},
    // Separators, keys and orders that need the full grammar.
    {"COPY\trom_off=0 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0\u00A0d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0\u3000d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0\u200Bd=1 disk_off=0 len=1", false},
    {"COPY  rom_off=0 d=1 disk_off=0 len=1", false},
    {" COPY rom_off=0 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1 ", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1\t", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1\u00A0", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1 x", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1 # note", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1 extra=2", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1 len=2", false},
    {"COPY rom_off=0 rom_off=1 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0 d=1 len=1", false},
    {"COPY rom_off=0 d=1 disk_off=0", false},
    {"COPY rom_off=0 disk_off=0 d=1 len=1", false},
    {"COPY rom_off==0 d=1 disk_off=0 len=1", false},
    {"COPY Rom_off=0 d=1 disk_off=0 len=1", false},
    {"COPYX rom_off=0 d=1 disk_off=0 len=1", false},
    {"COPYrom_off=0 d=1 disk_off=0 len=1", false},
    {"COPY", false},
    {"copy rom_off=0 d=1 disk_off=0 len=1", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1\u0085", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1\u2028", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1\x0B", false},
    {"COPY rom_off=0 d=1 disk_off=0 len=1\x1C", false},
    {"RLE rom_off=0 byte=-1 len=1", false},
    {"RLE rom_off=0 byte=0x1ff len=0x_1", false},
    {"RLE rom_off=0 len=1 byte=2", false},
    {"RLE rom_off=0 byte=1", false},
    {"RLE1 rom_off=0 byte=1 len=1", false},
    // Hex data that needs the full grammar.
    {"LITERAL rom_off=0 data=abc", false},
    {"LITERAL rom_off=0 data=0x00", false},
    {"LITERAL rom_off=0 data=0_0", false},
    {"LITERAL rom_off=0 data=ab cd", false},
    {"LITERAL rom_off=0 data=abcd extra=1", false},
    {"LITERAL rom_off=0 data=abcd data=ef", false},
    {"LITERAL rom_off=0 data=\u0661\u0662", false},
    {"LITERAL rom_off=0 data=ab\t", false},
    {"LITERAL rom_off=0 data=ab\u00A0", false},
    {"LITERAL rom_off=0 data=ab\u0085cd", false},
    {"LITERAL rom_off=0 data=" + forty_digits + "g" + forty_digits + "1", false},
    {"LITERAL rom_off=0 data=" + forty_digits + forty_digits + "g1", false},
    {"LITERAL rom_off=0 data=" + forty_digits + "\xFF", false},
    {"LITERAL rom_off=0", false},
    {"LITERAL data=abc rom_off=0", false},
    {"LITERAL data=ab", false},
    {"LITERAL data=ab ", false},
    {"LITERAL data=ab  rom_off=0", false},
    {"LITERAL  data=ab rom_off=0", false},
    {"LITERAL data=ab\trom_off=0", false},
    {"LITERAL data=ab rom_off=0 ", false},
    {"LITERAL data=ab rom_off=0x", false},
    {"LITERAL data=ab rom_off=\u0661", false},
    {"LITERAL data=ab rom_off=0x8000000000000000", false},
    {"LITERAL data=ab rom_off=0\u0085", false},
    {"LITERAL data=ab rom_off=0 data=cd", false},
    {"LITERAL data=ab data=cd rom_off=0", false},
    {"LITERAL data=ab\u00A0rom_off=0", false},
    {"LITERAL data=a\u00A0b rom_off=0", false},
    {"LITERAL data=" + forty_digits + "g1 rom_off=0", false},
    {"LITERAL data=" + forty_digits + "\xFF rom_off=0", false},
    // Lines of other kinds.
    {"", false},
    {"VOKv1", false},
    {"# COPY rom_off=0 d=1 disk_off=0 len=1", false},
    {"ROM_SHA256 abc", false},
    {"DISK_SHA256 1 abc", false},
    {"Commodore", false},
};

TEST(AppendCommonRecord, TakesOnlyTheCommonShapes) {
  for (const LineRow& row : line_rows) {
    // The empty end tests a line that stops with the text. After a real break comes "COPY", so the
    // reader must stop at the break and not run on into the next line.
    for (const std::string_view end : {"", "\n", "\r\n", "\r"}) {
      // A line that ends the text, or one that another follows.
      const std::string text = row.line + std::string(end) + (end.empty() ? "" : "COPY");
      Recipe recipe;
      const std::size_t next = append_common_record(text, 0, 7, recipe);
      SCOPED_TRACE(printable(text));
      // A line that is left must leave no trace: npos comes back and no record has been added, not
      // even when the fault is in the last field. Otherwise a fallback to the full grammar would
      // add the line a second time.
      if (!row.common) {
        EXPECT_EQ(next, std::string_view::npos);
        EXPECT_TRUE(recipe.records.empty());
        continue;
      }
      // The result is where the next line begins. "\r\n" counts as one break, so a 40-byte line
      // followed by it gives 42; a result of 41 would make the "\n" look like an empty line and
      // shift later line numbers.
      EXPECT_EQ(next, row.line.size() + end.size()) << "just past the break";
      // Stops here when there is no record, since the next check reads the first one.
      ASSERT_EQ(recipe.records.size(), 1u);
      // The reader stores the number it was given and does not count lines itself; 7 is passed in
      // although the text has only this line.
      EXPECT_EQ(recipe.records[0].line, 7u);
    }
  }
}

// Each row stands alone, first and last, between other lines, and before a line of its
// own shape, with each kind of break.
TEST(AppendCommonRecord, EveryLineReadsAsTheFullGrammarReadsIt) {
  const std::string next = "COPY rom_off=0x1 d=2 disk_off=3 len=0x4";
  for (const LineRow& row : line_rows) {
    // The neighbours matter as much as the row. A common line before or after it shows that
    // reading passes cleanly between the two readers, the comment and the empty line shift the
    // line numbers, and the digest lines show that other kinds of line keep their effect around a
    // record.
    const std::string texts[] = {
        row.line,
        row.line + "\n",
        "VOKv1\n" + row.line + "\n" + next + "\n",
        "# c\r\n" + row.line + "\r\n" + next,
        next + "\r" + row.line + "\r" + row.line + "\r",
        "ROM_SHA256 ab\n" + row.line + "\n\n" + row.line + "\nDISK_SHA256 2 cd\n",
    };
    for (const std::string& text : texts) {
      SCOPED_TRACE(printable(text));
      // The full grammar is the reference here, so rows need no expected outcome of their own.
      // Changing what a row means in the grammar leaves this test valid as long as both paths
      // agree.
      EXPECT_EQ(outcome_of(text, LinePath::common_shapes_first),
                outcome_of(text, LinePath::full_grammar));
    }
  }
}

TEST(AppendCommonRecord, ReadsTheValuesWritten) {
  // Mixes all three breaks in one text: "\r\n" after the first line, a lone "\r" after the third
  // and "\n" after the others. The line numbers 1 to 5 expected below hold only if each counts
  // once.
  const Recipe recipe = parse_vok_text(
      "COPY rom_off=0X1f d=08 disk_off=0xFFFFFFFFFFFFFFF len=999999999999999999\r\n"
      "RLE rom_off=12 byte=0x1FF len=0\n"
      "LITERAL rom_off=0x0 data=" +
          forty_digits +
          "\r"
          "LITERAL rom_off=3 data=\n"
          "LITERAL data=00ff rom_off=0x00a\n",
      "r.vok");
  ASSERT_EQ(recipe.records.size(), 5u);
  // The largest values the short forms reach: fifteen F digits are 2^60 - 1 = 1152921504606846975,
  // and len has eighteen nines. The upper-case 0X prefix and the leading zero in d=08 change
  // nothing, and 08 is read as decimal 8.
  EXPECT_EQ(describe(recipe.records[0]), "COPY@1 31 8 1152921504606846975 999999999999999999 0");
  // 0x1FF stays 511 and is not cut down to eight bits at this stage. The disk fields, which RLE
  // lacks, stay 0.
  EXPECT_EQ(describe(recipe.records[1]), "RLE@2 12 0 0 0 511");
  // Forty digits give len 20, two digits to a byte: 11 is 17 and ff is 255. Upper-case AA gives
  // 170, just as aa does.
  EXPECT_EQ(describe(recipe.records[2]),
            "LITERAL@3 0 0 0 20 0 data 0 17 34 51 68 85 102 119 136 153 170 187 204 221 238 "
            "255 170 187 204 221");
  // Empty data is a valid record of length 0, the form that can mark an image's end.
  EXPECT_EQ(describe(recipe.records[3]), "LITERAL@4 3 0 0 0 0 data");
  // With the data first, the offset behind it is still read in full: 0x00a is 10, and 00ff gives
  // the two bytes 0 and 255.
  EXPECT_EQ(describe(recipe.records[4]), "LITERAL@5 10 0 0 2 0 data 0 255");
}

}  // namespace
}  // namespace vok
