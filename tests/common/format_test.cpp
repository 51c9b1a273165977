// Tests of the printers: thousands grouping, hex digit counts and zero padding, byte pairs and
// base names.

#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vok {
namespace {

// The tests run fixed inputs through the printers and compare the text exactly, with the input or
// its expected text in the failure message. The inputs sit where the shape of the output changes,
// such as 999 against 1000 or 0xff against 0x100. Printers that return a string are compared
// directly, while the byte printer fills a buffer that the test must size beforehand. The tests
// share no state.
TEST(GroupThousands, PutsACommaBetweenGroupsOfThreeDigits) {
  struct Row {
    std::uint64_t size;
    const char* text;
  };
  const Row cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1048576, "1,048,576"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const Row& row : cases) EXPECT_EQ(group_thousands(row.size), row.text) << row.size;
}

TEST(Hex, DigitCountAndZeroPadding) {
  // Zero still takes one digit, and each further 4 bits adds one: 0xf fits in one digit, 0x10
  // needs two.
  const std::pair<std::uint64_t, int> counts[] = {{0, 1},    {0xf, 1},   {0x10, 2},
                                                  {0xff, 2}, {0x100, 3}, {~std::uint64_t{0}, 16}};
  for (const auto& [value, digits] : counts) EXPECT_EQ(hex_digit_count(value), digits) << value;

  struct Row {
    std::uint64_t value;
    int min_digits;
    const char* text;
  };
  const Row rows[] = {
      {0, 1, "0x0"},
      {0, 6, "0x000000"},
      {0xab, 2, "0xab"},
      {0xabc, 2, "0xabc"},  // never cut
      {0x1000, 6, "0x001000"},
      {~std::uint64_t{0}, 6, "0xffffffffffffffff"},
      {0x123, 16, "0x0000000000000123"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(hex(row.value, row.min_digits), row.text) << row.text;
    // The text already in the string must survive: an append_hex that assigned would lose the "at
    // ".
    std::string appended = "at ";
    append_hex(appended, row.value, row.min_digits);
    EXPECT_EQ(appended, std::string("at ") + row.text);
  }
}

// Every length from 0 to 40 takes the 16-byte steps and the byte loop in each mix.
TEST(Hex, BytesArePairsOfLowercaseDigitsHighFirst) {
  std::vector<std::uint8_t> bytes(40);
  // The cast wraps at 256 (i = 7 gives 264, stored as 8), and as 37 is odd all 40 bytes differ, so
  // a swapped or repeated byte shows.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    std::string expected;
    for (std::size_t i = 0; i < size; ++i) {
      expected += hex_digits[bytes[i] >> 4];
      expected += hex_digits[bytes[i] & 0xF];
    }
    // The extra '#' is a guard: a digit or a terminating NUL written past 2 * size characters
    // would overwrite it. At size 0 the guard is the whole buffer.
    std::string printed(2 * size + 1, '#');
    const char* end = print_hex_bytes(printed.data(), bytes.data(), size);
    EXPECT_EQ(end, printed.data() + 2 * size) << size;
    EXPECT_EQ(printed, expected + "#") << size;
  }
  // The nibbles either side of 9/10 in both halves of a byte, in the 16-byte step.
  const std::uint8_t edges[] = {0x00, 0x09, 0x0a, 0x0f, 0x90, 0x9f, 0xa0, 0xff,
                                0xf0, 0xa9, 0x99, 0xaa, 0x19, 0x1a, 0x91, 0xa1};
  std::string printed(32, ' ');
  print_hex_bytes(printed.data(), edges, sizeof edges);
  EXPECT_EQ(printed, "00090a0f909fa0fff0a999aa191a91a1");
}

TEST(BaseName, IsWhatFollowsTheLastSlash) {
  // A path that ends in a slash has an empty base name: "dir/" gives "", not "dir".
  const std::pair<const char*, const char*> rows[] = {
      {"a.rom", "a.rom"}, {"dir/a.rom", "a.rom"}, {"/x/y/z", "z"}, {"dir/", ""}, {"", ""},
      {"/", ""},
  };
  for (const auto& [path, base] : rows) EXPECT_EQ(base_name(path), base) << path;
}

}  // namespace
}  // namespace vok
