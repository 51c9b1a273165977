// Tests of the SSE2 line-end scan and line-feed count against the plain ones.

#include "recipe/scan.h"

#include <gtest/gtest.h>

#include <string>

namespace vok {
namespace {

// Every byte value at every place of a 40-byte text (two blocks of sixteen and a tail),
// searched from every start: the fast scan and the plain one agree, and stop exactly at the
// byte when it is a line break or non-ASCII.
TEST(FindBreakOrNonAscii, AgreesWithThePlainScanForEveryByteAndPlace) {
  for (int value = 0; value < 256; ++value) {
    const bool stops =
        (value >= 0x0A && value <= 0x0D) || (value >= 0x1C && value <= 0x1E) || value >= 0x80;
    for (std::size_t place = 0; place < 40; ++place) {
      std::string text(40, 'a');
      text[place] = static_cast<char>(value);
      for (std::size_t at = 0; at <= text.size(); ++at) {
        const std::size_t expected = stops && at <= place ? place : text.size();
        ASSERT_EQ(find_break_or_non_ascii_plainly(text, at), expected)
            << "byte " << value << " at " << place << " from " << at;
        ASSERT_EQ(find_break_or_non_ascii(text, at), expected)
            << "byte " << value << " at " << place << " from " << at;
      }
    }
  }
}

// Line feeds among every other byte value, in texts of every length around the blocks of
// sixteen and the sums of 255 blocks, from every start in the first block.
TEST(CountLineFeeds, AgreesWithThePlainCountAndTheTruth) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 37 + i / 256) % 256);
  std::string feeds(4096 + 40, '\n');
  for (const std::string* text : {&bytes, &feeds}) {
    for (const std::size_t length : {0, 1, 15, 16, 17, 33, 4079, 4080, 4081, 4095, 4096, 4097}) {
      for (std::size_t at = 0; at < 17; ++at) {
        const std::string_view part = std::string_view(*text).substr(at, length);
        std::size_t truth = 0;
        for (const char c : part) truth += c == '\n';
        ASSERT_EQ(count_line_feeds_plainly(part), truth) << length << " from " << at;
        ASSERT_EQ(count_line_feeds(part), truth) << length << " from " << at;
      }
    }
  }
}

}  // namespace
}  // namespace vok
