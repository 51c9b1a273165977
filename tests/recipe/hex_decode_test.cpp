// Hex data decoding: the vector steps against the plain loop, on every length around the
// step size and with a bad byte at every position, including the bytes that border the
// digit ranges.

#include "recipe/hex_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/printable.h"

namespace vok {
namespace {

using ::vok::testing_support::printable;

// Digits of every kind in turn, so that each lane of a step sees each of them.
std::string hex_digits(std::size_t size) {
  const std::string_view digits = "0123456789abcdefABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += digits[(i * 7 + i / 22) % digits.size()];
  return text;
}

struct Decoded {
  std::size_t digits;
  std::vector<std::uint8_t> bytes;  // the complete pairs of the run
};

Decoded decode_with(std::size_t (*decode)(std::string_view, std::uint8_t*),
                    const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 2 + 1, 0x5A);
  const std::size_t digits = decode(text, out.data());
  out.resize(digits / 2);
  return {digits, out};
}

TEST(DecodeHex, DecodesWholeRunsOfEveryLength) {
  for (std::size_t size = 0; size <= 100; ++size) {
    const std::string text = hex_digits(size);
    SCOPED_TRACE(text);
    const Decoded fast = decode_with(decode_hex, text);
    const Decoded plain = decode_with(decode_hex_plain, text);
    EXPECT_EQ(fast.digits, size);
    EXPECT_EQ(plain.digits, size);
    EXPECT_EQ(fast.bytes, plain.bytes);
  }
  std::vector<std::uint8_t> out(4);
  ASSERT_EQ(decode_hex("09afAF7e", out.data()), 8u);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x09, 0xAF, 0xAF, 0x7E}));
}

TEST(DecodeHex, StopsAtTheFirstByteThatIsNoHexDigit) {
  // Neighbours of '0'-'9', 'A'-'F' and 'a'-'f', bytes that fold onto letters with 0x20,
  // and bytes of UTF-8 characters.
  const char bad_bytes[] = {'/',    ':',    '@',    'G',   '`',  'g',    'x',
                            'X',    '_',    ' ',    '\n',  '\0', '\x10', '\x41' ^ '\x80',
                            '\x80', '\xC2', '\xE3', '\xFF'};
  for (const std::size_t size : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 96u}) {
    for (std::size_t position = 0; position < size; ++position) {
      for (const char bad : bad_bytes) {
        std::string text = hex_digits(size);
        text[position] = bad;
        SCOPED_TRACE(printable(text));
        const Decoded fast = decode_with(decode_hex, text);
        const Decoded plain = decode_with(decode_hex_plain, text);
        EXPECT_EQ(fast.digits, position);
        EXPECT_EQ(plain.digits, position);
        EXPECT_EQ(fast.bytes, plain.bytes);
      }
    }
  }
}

}  // namespace
}  // namespace vok
