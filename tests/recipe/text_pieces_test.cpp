// The cut of recipe text into pieces of whole lines: where the cuts fall, and that the pieces
// are the whole text in order.

#include "recipe/text_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rows.h"

namespace vok {
namespace {

using testing_support::for_each_row;

TEST(CutAtLineFeeds, CutsJustAfterALineFeedOnceAPieceIsLongEnough) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t size;
    std::vector<std::string> pieces;
  };
  const std::vector<Row> rows = {
      {"empty text", "", 4, {}},
      {"shorter than a piece", "ab\ncd\n", 16, {"ab\ncd\n"}},
      {"a piece a line", "ab\ncd\nef", 1, {"ab\n", "cd\n", "ef"}},
      {"size 0 is a piece a line", "ab\n\ncd\n", 0, {"ab\n", "\n", "cd\n"}},
      {"a line feed at the size ends the piece", "abc\ndef\n", 4, {"abc\n", "def\n"}},
      {"a piece runs on to the next line feed", "abcdef\ngh\n", 3, {"abcdef\n", "gh\n"}},
      {"no line feed after the size", "ab\ncdefgh", 4, {"ab\ncdefgh"}},
      {"CR LF stays whole", "ab\r\ncd\r\nef\r\n", 3, {"ab\r\n", "cd\r\n", "ef\r\n"}},
      {"a lone CR is no place to cut", "a\rb\rc\nd", 2, {"a\rb\rc\n", "d"}},
      {"other breaks are no place to cut",
       "a\xe2\x80\xa8"
       "b\x0b"
       "c\nd\n",
       1,
       {"a\xe2\x80\xa8"
        "b\x0b"
        "c\n",
        "d\n"}},
  };
  for_each_row(rows, [](const Row& row) {
    const std::vector<std::string_view> pieces = cut_at_line_feeds(row.text, row.size);
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), row.pieces);
    // Views of the text itself, one after the other.
    const char* at = row.text.data();
    for (const std::string_view piece : pieces) {
      EXPECT_EQ(piece.data(), at);
      at += piece.size();
    }
  });
}

}  // namespace
}  // namespace vok
