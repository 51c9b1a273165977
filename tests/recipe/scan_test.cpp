// Tests of the SSE2 line-end scan against the plain one for every byte value at every place.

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

}  // namespace
}  // namespace vok
