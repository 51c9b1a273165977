// Tests of the text shown on a terminal: controls, invisible characters and bad bytes escaped,
// long lines cut with a note, and a quoted token cut while the reason stays.

#include "common/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vok {
namespace {

TEST(EscapeForTerminal, ShowsWhatATerminalWouldObeyOrHide) {
  struct Row {
    std::string input;
    std::string shown;
  };
  const Row cases[] = {
      {"plain text, ~ and \\ stay", "plain text, ~ and \\ stay"},
      {"", ""},
      {"title \x1b]0;x\x07", "title \\x1b]0;x\\x07"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"tab\tand\nbreak\r", "tab\\x09and\\x0abreak\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"csi \xc2\x9b"
       "31m",
       "csi \\u009b31m"},
      {"c1 \xc2\x80 \xc2\x9f", "c1 \\u0080 \\u009f"},
      {"\xef\xbb\xbfVOKv1", "\\ufeffVOKv1"},
      {"zero\xe2\x80\x8bwidth", "zero\\u200bwidth"},
      {"line\xe2\x80\xa8sep", "line\\u2028sep"},
      {"tag \xf3\xa0\x80\x81", "tag \\U000e0001"},
      {"bad \xff\xfe end", "bad \\xff\\xfe end"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"caf\xc3\xa9 \xd9\xa1\xd9\xa2 \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xd9\xa1\xd9\xa2 \xf0\x9f\x98\x80"},
      {"U+FFFD \xef\xbf\xbd stays", "U+FFFD \xef\xbf\xbd stays"},
  };
  for (const Row& row : cases) EXPECT_EQ(escape_for_terminal(row.input), row.shown) << row.input;
}

TEST(EscapeForTerminal, CutsALongLineWithANoteOfWhatIsLeft) {
  struct Row {
    std::string input;
    std::string shown;
  };
  const Row cases[] = {
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "\u2026 [1 more characters]"},
      {std::string(1'440'000, '\0'),
       [] {
         std::string shown;
         // The limit counts input characters, not the four characters each NUL turns into: 200 are
         // shown and 1,440,000 - 200 = 1,439,800 are left.
         for (int i = 0; i < 200; ++i) shown += "\\x00";
         return shown + "\u2026 [1439800 more characters]";
       }()},
      // Characters are counted, not bytes: 300 two-byte letters.
      {[] {
         std::string text;
         for (int i = 0; i < 300; ++i) text += "\xc3\xa9";
         return text;
       }(),
       [] {
         std::string text;
         for (int i = 0; i < 200; ++i) text += "\xc3\xa9";
         return text + "\u2026 [100 more characters]";
       }()},
  };
  for (const Row& row : cases) {
    EXPECT_EQ(escape_for_terminal(row.input), row.shown) << row.input.substr(0, 20);
  }
}

// Only the quoted text is cut; the reason around it stays whole.
TEST(CutQuoted, CutsTheQuotedTextAndKeepsTheReason) {
  const std::string a90(90, 'a');
  // 90 letters of two bytes each, 180 bytes, so a cut after 80 characters falls at byte 160.
  const std::string e90 = [] {
    std::string text;
    for (int i = 0; i < 90; ++i) text += "\xc3\xa9";
    return text;
  }();
  struct Row {
    std::string message;
    std::string quote;  // the quoted text, found in the message
    std::string shown;
  };
  const Row cases[] = {
      {"x 'short' is bad", "short", "x 'short' is bad"},
      {"x '" + a90 + "' is bad", a90,
       "x '" + std::string(80, 'a') + "\u2026' [10 more characters] is bad"},
      {"Unknown line: " + a90, a90,
       "Unknown line: " + std::string(80, 'a') + "\u2026 [10 more characters]"},
      // Characters are counted, not bytes, and the cut falls between characters.
      // (std::string("'") + ...: "'" + ... makes GCC 12 warn falsely of overlapping copies.)
      {std::string("'") + e90 + "'", e90,
       std::string("'") + e90.substr(0, 160) + "\u2026' [10 more characters]"},
      {std::string("'") + std::string(80, 'b') + "'", std::string(80, 'b'),
       std::string("'") + std::string(80, 'b') + "'"},
  };
  for (const Row& row : cases) {
    // cut_quoted takes a byte offset and a byte length, though its limit is in characters. The
    // quote must occur in the message, and its first occurrence is the one cut.
    const std::size_t at = row.message.find(row.quote);
    EXPECT_EQ(cut_quoted(row.message, at, row.quote.size()), row.shown) << row.message;
  }
}

}  // namespace
}  // namespace vok
