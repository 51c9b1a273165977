// Tests of the Unicode the tool knows: UTF-8 decoding with ill-formed stretches, the values of
// the decimal digits, and the format characters and separators.

#include "common/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace vok {
namespace {

TEST(NextCodePoint, DecodesWellFormedSequencesAndStopsAtTheLongestStartOfAnIllFormedOne) {
  struct Row {
    std::string_view bytes;
    std::int32_t code_point;
    std::size_t length;
  };
  const Row cases[] = {
      {"A", 0x41, 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", ill_formed_utf8, 1},
      {"\xC0\x80", ill_formed_utf8, 1},  // overlong, never a lead
      {"\xC1\xBF", ill_formed_utf8, 1},
      {"\xE0\x80\x80", ill_formed_utf8, 1},  // overlong three-byte form
      {"\xED\xA0\x80", ill_formed_utf8, 1},  // a surrogate
      {"\xE2\x82", ill_formed_utf8, 2},      // cut off
      {"\xE2\x82"
       "A",
       ill_formed_utf8, 2},
      {"\xF0\x9F\x98", ill_formed_utf8, 3},
      {"\xF0\x8F\xBF\xBF", ill_formed_utf8, 1},  // overlong four-byte form
      {"\xF4\x90\x80\x80", ill_formed_utf8, 1},  // past U+10FFFF
      {"\xF5\x80\x80\x80", ill_formed_utf8, 1},
      {"\xFF", ill_formed_utf8, 1},
  };
  for (const Row& row : cases) {
    std::size_t at = 0;
    EXPECT_EQ(next_code_point(row.bytes, at), row.code_point) << testing::PrintToString(row.bytes);
    EXPECT_EQ(at, row.length) << testing::PrintToString(row.bytes);
  }
}

TEST(DecimalDigitValue, IsTheValueOfEveryDecimalDigitAndNoneOfOtherNumbers) {
  struct Row {
    std::int32_t c;
    int value;
  };
  const Row cases[] = {
      {'0', 0},       {'9', 9},
      {0x0660, 0},    {0x0669, 9},
      {0xFF10, 0},    {0xFF19, 9},
      {0x1D7CE, 0},   {0x1D7FF, 9},
      {0x1E950, 0},   {'a', -1},
      {'/', -1},      {':', -1},
      {0x00B2, -1},  // superscript two: a number, not a decimal digit
      {0x2460, -1},  // circled one
      {0x0F2A, -1},  // Tibetan digit half one
      {0xFFFD, -1},   {ill_formed_utf8, -1},
      {0x110000, -1},
  };
  for (const Row& row : cases) EXPECT_EQ(decimal_digit_value(row.c), row.value) << row.c;
}

TEST(IsFormatOrSeparator, HoldsForFormatCharactersAndLineAndParagraphSeparators) {
  for (const std::int32_t c : {0x00AD, 0x200B, 0x200E, 0x2028, 0x2029, 0x2066, 0xFEFF, 0xE0001}) {
    EXPECT_TRUE(is_format_or_separator(c)) << c;
  }
  for (const std::int32_t c : {0x20, std::int32_t{'a'}, 0x0085, 0x00A0, 0x3000, 0xFFFD, 0x10FFFF}) {
    EXPECT_FALSE(is_format_or_separator(c)) << c;
  }
}

}  // namespace
}  // namespace vok
