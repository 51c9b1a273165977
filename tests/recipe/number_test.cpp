// The number syntax of recipes (read_number in both forms, parse_number) and hex data
// (read_hex_data).

#include "recipe/number.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/failure_of.h"
#include "common/printable.h"
#include "common/rows.h"
#include "recipe/text.h"

namespace vok {
namespace {

using testing_support::for_each_row;

using testing_support::failure_of;

using ::testing::HasSubstr;
using ::vok::testing_support::printable;

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

struct NumberRow {
  std::string input;
  std::int64_t value;
};

// Texts that the full syntax accepts, with their values.
const NumberRow accepted_numbers[] = {
    // Hexadecimal form.
    {"0x10", 16},
    {"0X10", 16},
    {"0x_1f", 31},
    {"0xff", 255},
    {"0xFF", 255},
    {"0xaBc", 0xabc},
    {"0x0", 0},
    {"0x00000000000000000000001", 1},  // leading zeros beyond 16 digits
    {"0x1_2_3", 0x123},
    {"0x_1_f", 31},
    {"0x\u0661\u0662", 18},                    // Arabic-Indic one, two
    {"0x\u0661f", 0x1f},                       // Arabic-Indic digit mixed with a letter
    {"0xfffffffffffffff", 0xfffffffffffffff},  // 15 and 16 digits
    {"0x1000000000000000", 0x1000000000000000},
    {"0x7fffffffffffffff", int64_max},
    {"0x7FFF_FFFF_FFFF_FFFF", int64_max},
    // Decimal form.
    {"0", 0},
    {"7", 7},
    {"1_0", 10},
    {"1_2_3", 123},
    {"007", 7},
    {"+7", 7},
    {"-7", -7},
    {"-0", 0},
    {"+0", 0},
    {"-00", 0},
    {"-1_0", -10},
    {"\u0661\u0662\u0663", 123},  // Arabic-Indic
    {"1\u0662\u0969", 123},       // ASCII, Arabic-Indic and Devanagari mixed
    {"\uFF14\uFF12", 42},         // fullwidth digits
    {"\U0001D7D9", 1},            // mathematical double-struck one (4-byte UTF-8)
    {"-\u0665", -5},
    {"\u0661_\u0660", 10},
    {"999999999999999999", 999999999999999999},  // 18 and 19 digits
    {"1000000000000000000", 1000000000000000000},
    {"9223372036854775807", int64_max},
    {"-9223372036854775808", int64_min},
    {"+9223372036854775807", int64_max},
    {"00000000000000000000009223372036854775807", int64_max},
    {"9_223_372_036_854_775_807", int64_max},
    // parse_number trims the text of white space first.
    {" 42 ", 42},
    {"\t0x10\u3000", 16},
    {"\u00A0-3\u2003", -3},
};

TEST(ReadNumber, AcceptsEveryForm) {
  for_each_row(accepted_numbers, [&](const NumberRow& row) {
    const NumberResult result = read_number(trim(row.input));
    EXPECT_EQ(result.error, NumberError::none);
    EXPECT_EQ(result.value, row.value);
    EXPECT_EQ(parse_number(row.input), row.value);
  });
}

// Texts that no form accepts.
const std::string malformed_numbers[] = {
    "",         " ",     "\t\u3000", "+",     "-",    "-0x10", "+0x10", "0x",   "0X",   "0x_",
    "0x1_",     "0x__1", "0x1__2",   "0x+1",  "0x-1", "0xg",   "0x1g",  "0x 1", "0x.1", "0xx1",
    "00x10",  // not the prefix: decimal form, where "x" is no digit
    "x10",      "_1",    "1_",       "1__0",  "+_1",  "-_1",   "_",     "--1",  "+-1",  "1-",
    "1e3",      "1E3",   "1.5",      "1,000", "1 0",  "0b1",   "0B1",   "0o7",
    "ff",  // letters are not read as hexadecimal without the prefix
    "12a",
    "\u00B2",  // superscript two (No, not Nd)
    "1\u00B2",
    "\u00BD",    // vulgar fraction one half
    "\u216B",    // Roman numeral twelve (Nl)
    "\u2460",    // circled digit one (No)
    "1\u200B2",  // zero-width space is not white space
    "\uFEFF1",   // neither is a byte-order mark
    "1\uFFFD",
};

TEST(ReadNumber, RejectsMalformedText) {
  for (const std::string& input : malformed_numbers) {
    SCOPED_TRACE(printable(input));
    EXPECT_EQ(read_number(trim(input)).error, NumberError::malformed);
  }
}

TEST(ParseNumber, MalformedTextThrowsRecipeFailureShowingTheText) {
  for (const std::string& input : malformed_numbers) {
    SCOPED_TRACE(printable(input));
    const Failure failure = failure_of([&] { parse_number(input); });
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    EXPECT_THAT(failure.what(), HasSubstr("'" + input + "'"));
  }
}

// Texts well formed but beyond the 64-bit range: rejected, never cut or wrapped.
const std::string out_of_range_numbers[] = {
    "9223372036854775808",        "-9223372036854775809", "+9223372036854775808",
    "18446744073709551616",  // 2^64, would wrap to 0
    "18446744073709551617",  // would wrap to 1
    "99999999999999999999999999", "0x8000000000000000",   "0xffffffffffffffff",
    "0x10000000000000000",       // would wrap to 0
    "0x1_0000_0000_0000_0001",   // would wrap to 1
    "922337203685477580\u0668",  // the last digit Arabic-Indic eight
};

TEST(ReadNumber, RejectsValuesBeyondSixtyFourBits) {
  for (const std::string& input : out_of_range_numbers) {
    SCOPED_TRACE(input);
    EXPECT_EQ(read_number(trim(input)).error, NumberError::out_of_range);
    const Failure failure = failure_of([&] { parse_number(input); });
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    EXPECT_THAT(failure.what(), HasSubstr("'" + input + "'"));
  }
}

TEST(ReadNumberDecimalForm, AcceptsTheDecimalFormOnly) {
  const NumberRow rows[] = {
      {"1", 1},
      {"01", 1},
      {"+1", 1},
      {"\u0661", 1},
      {"0", 0},
      {"-3", -3},
      {"9", 9},
      {"1_0", 10},
      {"-0", 0},
      {"9223372036854775807", int64_max},
      {"-9223372036854775808", int64_min},
  };
  for_each_row(rows, [&](const NumberRow& row) {
    const NumberResult result = read_number(row.input, NumberForm::decimal);
    EXPECT_EQ(result.error, NumberError::none);
    EXPECT_EQ(result.value, row.value);
  });
}

TEST(ReadNumberDecimalForm, RejectsTheHexadecimalFormAndMalformedText) {
  const std::string rows[] = {"0x1",    "0X1", "0x_1", "0x0", "",    "1e3",
                              "\u00B2", "_1",  "1_",   "a",   "-0x1"};
  for (const std::string& input : rows) {
    SCOPED_TRACE(printable(input));
    EXPECT_EQ(read_number(input, NumberForm::decimal).error, NumberError::malformed);
  }
  EXPECT_EQ(read_number("9223372036854775808", NumberForm::decimal).error,
            NumberError::out_of_range);
  EXPECT_EQ(read_number("-9223372036854775809", NumberForm::decimal).error,
            NumberError::out_of_range);
}

TEST(NumberErrorMessage, ShowsTheTextAndTellsTheKindsApart) {
  const std::string malformed = number_error_message(NumberError::malformed, "1e3");
  const std::string out_of_range =
      number_error_message(NumberError::out_of_range, "9223372036854775808");
  EXPECT_THAT(malformed, HasSubstr("'1e3'"));
  EXPECT_THAT(out_of_range, HasSubstr("'9223372036854775808'"));
  EXPECT_THAT(out_of_range, HasSubstr("range"));
  EXPECT_NE(malformed, out_of_range);
}

// Each message names the forms its place allows, and only those.
TEST(NumberErrorMessage, NamesOnlyTheFormsAllowed) {
  EXPECT_EQ(number_error_message(NumberError::malformed, "0x1", NumberForm::decimal),
            "malformed number '0x1' (expected decimal digits, with single '_' between digits)");
  EXPECT_EQ(number_error_message(NumberError::malformed, "1e3"),
            "malformed number '1e3' (expected decimal digits, or 0x and hex digits, with single "
            "'_' between digits)");
  EXPECT_EQ(
      number_error_message(NumberError::out_of_range, "9223372036854775808", NumberForm::decimal),
      number_error_message(NumberError::out_of_range, "9223372036854775808"));
}

// Hex data.

struct HexDataRow {
  std::string input;
  std::vector<std::uint8_t> bytes;
};

TEST(ReadHexData, ReadsPairsHighDigitFirst) {
  const HexDataRow rows[] = {
      {"", {}},
      {"00", {0x00}},
      {"aBcD", {0xAB, 0xCD}},
      {"00ff", {0x00, 0xFF}},
      {"f0", {0xF0}},
      {"0123456789abcdefABCDEF",
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
  };
  for (const HexDataRow& row : rows) {
    SCOPED_TRACE(row.input);
    std::vector<std::uint8_t> out(row.input.size() / 2 + 1, 0x5A);
    const HexDataError error = read_hex_data(row.input, out.data());
    EXPECT_EQ(error.kind, HexDataError::none);
    out.resize(row.bytes.size());
    EXPECT_EQ(out, row.bytes);
  }
}

TEST(ReadHexData, OddDigitCount) {
  for (const std::string input : {"0", "a", "abc", "00000"}) {
    SCOPED_TRACE(input);
    std::vector<std::uint8_t> out(input.size() / 2 + 1);
    EXPECT_EQ(read_hex_data(input, out.data()).kind, HexDataError::odd_digit_count);
  }
}

struct BadCharacterRow {
  std::string input;
  std::size_t position;  // 1-based, in characters
};

TEST(ReadHexData, BadCharacterWithItsPosition) {
  const BadCharacterRow rows[] = {
      {"0x00", 2},
      {"0X00", 2},
      {"0_00", 2},
      {"zz", 1},
      {"+0", 1},
      {"-1", 1},
      {"ab-c", 3},
      {"ab cd0", 3},
      {"abcdefg1", 7},
      {"\u0661\u0662", 1},  // Arabic-Indic digits are not hex data
      {"ab\u0661\u0662", 3},
      {"\u00E9\u00E9a1", 1},
      {"ab\U0001F600z", 3},  // position counts characters, not bytes
      {"ab\u00E9\u00E9z\u00E9", 3},
  };
  for_each_row(rows, [&](const BadCharacterRow& row) {
    std::vector<std::uint8_t> out(row.input.size() / 2 + 1);
    const HexDataError error = read_hex_data(row.input, out.data());
    EXPECT_EQ(error.kind, HexDataError::bad_character);
    EXPECT_EQ(error.position, row.position);
  });
}

TEST(ReadHexData, OddAndBadIsMalformedEitherWay) {
  for (const std::string input : {"0_0", "g", "0x0", "a\u0661"}) {
    SCOPED_TRACE(printable(input));
    std::vector<std::uint8_t> out(input.size() / 2 + 1);
    EXPECT_NE(read_hex_data(input, out.data()).kind, HexDataError::none);
  }
}

}  // namespace
}  // namespace vok
