// Recipe text: UTF-8 decoding with replacement, the white-space and line-break sets,
// trimming and tokens.

#include "recipe/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/printable.h"

namespace vok {
namespace {

using ::vok::testing_support::printable;

// Holds the three bytes EF BF BD. Expected strings are built by joining copies of it, one for each
// ill-formed subpart.
const std::string replacement = "\uFFFD";

// Both fields are built from plain string literals, which end at the first zero byte, so a row
// holding a zero byte would need an explicit length.
struct DecodeRow {
  std::string input;
  std::string expected;
};

// A cut-off start that could still have become a valid character gives one replacement, so E2 82
// gives one. A byte that cannot follow its lead starts a new subpart: A0 is not allowed after ED,
// so ED A0 80 gives three.
TEST(DecodeUtf8, ReplacesEachMaximalIllFormedSubpart) {
  // Literals such as "A\xE2\x82" "B" are split because a hex escape takes in every hex digit after
  // it; joined, the B would become part of the escape.
  const DecodeRow rows[] = {
      {"\xE2\x82", replacement},                                  // cut-off sequence
      {"\xC0\xAF", replacement + replacement},                    // overlong "/"
      {"\xED\xA0\x80", replacement + replacement + replacement},  // encoded surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // > 10FFFF
      {"\xF0\x80\x80\x80", replacement + replacement + replacement + replacement},  // overlong
      {"\xE0\x80\x80", replacement + replacement + replacement},
      {"\xF0\x9F\x98", replacement},  // cut-off 4-byte sequence
      {"\xC2", replacement},
      {"\x80", replacement},
      {"\xBF\xBF", replacement + replacement},
      {"\xFF", replacement},
      {"\xF5\x80", replacement + replacement},
      {"\x85", replacement},  // a lone byte 85 is no NEL
      {"A\xE2\x82"
       "B",
       "A" + replacement + "B"},
      {"\xE2\x82\xE2\x82\xAC", replacement + "\u20AC"},  // cut-off, then a whole euro sign
      {"a\xFF"
       "b\xFE"
       "c",
       "a" + replacement + "b" + replacement + "c"},
      {"\xEF\xBF\xBD\xFF", replacement + replacement},  // a written U+FFFD stays one
  };
  for (const DecodeRow& row : rows) {
    SCOPED_TRACE(printable(row.input));
    const Utf8Text text = decode_utf8(row.input);
    EXPECT_EQ(printable(text.view()), printable(row.expected));
  }
}

// These rows are compared byte for byte, without printable. They include the empty text, a U+FEFF
// that must not be dropped and a U+FFFD that is already well formed.
TEST(DecodeUtf8, LeavesValidTextUntouched) {
  const std::string rows[] = {
      "",
      "VOKv1\nCOPY rom_off=0 d=1 disk_off=0 len=1\n",
      "caf\u00E9 \u20AC \u0661\u0662 \U0001F600 \uFEFF \uFFFD",
      "\xC2\x85\u2028\u2029\u3000",
  };
  for (const std::string& input : rows) {
    SCOPED_TRACE(printable(input));
    const Utf8Text text = decode_utf8(input);
    EXPECT_EQ(text.view(), input);
  }
}

// The decoded text must stay right however often the result moves (a short decoded text
// lives inside its std::string object, so a view kept across a move would point into the
// moved-from object); a borrowed one must stay a view of the input.
TEST(DecodeUtf8, ViewStaysRightAfterTheResultMoves) {
  // The rows mix short decoded texts, a longer one (40 letters and a three-byte replacement make
  // 43 bytes) and two valid texts, which take the borrowing path.
  const std::string rows[] = {
      "\xFF",
      "a\xFF",
      "\xE2\x82",
      "\xC0\xAF",
      "\xF0\x80\x80\x80",
      "ROM_SHA256 \xFF",
      "caf\xC3\xA9 \xFF",
      std::string(40, 'a') + "\xFF",
      "plain ASCII",
      "caf\xC3\xA9",
  };
  for (const std::string& input : rows) {
    SCOPED_TRACE(printable(input));
    Utf8Text first = decode_utf8(input);
    // An owning copy, taken before the move because first may not be relied on afterwards.
    const std::string expected(first.view());
    // True when the view starts at the input's own buffer, which tells a borrowed result from a
    // decoded one without asking the class.
    const bool borrowed = first.view().data() == input.data();
    std::vector<Utf8Text> moved;
    moved.push_back(std::move(first));
    // The temporary is a full copy made before push_back runs, so growth cannot disturb its
    // source. After eight rounds the last element is a copy of a copy, eight deep, so copying is
    // tested along with moving.
    for (int i = 0; i < 8; ++i) moved.push_back(Utf8Text(moved.back()));  // grow: moves all
    Utf8Text last;
    // Move assignment into an existing object is tested here, besides construction. Clearing the
    // vector then destroys the other objects, so a view that still pointed into one of them would
    // dangle.
    last = std::move(moved.back());
    moved.clear();
    EXPECT_EQ(printable(last.view()), printable(expected));
    // Checked both ways: a borrowed text must still point at the input, and a decoded one must
    // still not.
    EXPECT_EQ(last.view().data() == input.data(), borrowed);
  }
}

TEST(DecodeUtf8, DecodedTextOutlivesItsInput) {
  // Declared outside the inner block so that it is still alive when bytes is destroyed.
  Utf8Text text;
  {
    // The FF forces a decoded result with storage of its own. A fully valid text would be borrowed
    // and could not be read after the block.
    std::string bytes = std::string("ab\xFF") + std::string(100, 'c');
    text = decode_utf8(bytes);
    // Overwriting the bytes makes a view of the input show the wrong letters, even if the freed
    // memory were left unchanged.
    bytes.assign(bytes.size(), 'x');
  }
  EXPECT_EQ(text.view(), "ab" + replacement + std::string(100, 'c'));
}

// Every character the recipe treats as white space, and some that it does not.
struct CharacterRow {
  // The UTF-8 bytes of one character. Its size, one to four, is the length the scanning functions
  // must report.
  std::string character;
  bool white_space;
  // In this table a line break is always white space as well, but not the reverse: tab and U+00A0
  // are white space only.
  bool line_break;
};

// Many of the negative rows are direct neighbours of the sets' edges, such as 08 before tab, 0E
// after carriage return, C2 84 and C2 86 around NEL, and U+2027 and U+202A around the two
// separators. A range that is one too wide fails on them.
const CharacterRow characters[] = {
    {"\t", true, false},
    {"\n", true, true},
    {"\v", true, true},
    {"\f", true, true},
    {"\r", true, true},
    {"\x1C", true, true},
    {"\x1D", true, true},
    {"\x1E", true, true},
    {"\x1F", true, false},  // unit separator: white space but no break
    {" ", true, false},
    {"\xC2\x85", true, true},  // NEL
    {"\u00A0", true, false},
    {"\u1680", true, false},
    {"\u2000", true, false},
    {"\u2001", true, false},
    {"\u2002", true, false},
    {"\u2003", true, false},
    {"\u2004", true, false},
    {"\u2005", true, false},
    {"\u2006", true, false},
    {"\u2007", true, false},
    {"\u2008", true, false},
    {"\u2009", true, false},
    {"\u200A", true, false},
    {"\u2028", true, true},
    {"\u2029", true, true},
    {"\u202F", true, false},
    {"\u205F", true, false},
    {"\u3000", true, false},
    // Not white space.
    {"\x08", false, false},
    {"\x0E", false, false},
    {"\x1B", false, false},
    {"\x7F", false, false},
    {"!", false, false},
    {"a", false, false},
    {"\xC2\x84", false, false},
    {"\xC2\x86", false, false},
    {"\u00A1", false, false},
    {"\u180E", false, false},
    {"\u200B", false, false},
    {"\u200C", false, false},
    {"\u2027", false, false},
    {"\u202A", false, false},
    {"\u2060", false, false},
    {"\u2E00", false, false},
    {"\u3001", false, false},
    {"\uFEFF", false, false},
    {"\uFFFD", false, false},
    {"\U0001F600", false, false},
};

// The functions return a byte length, or 0 for no match. For U+3000 the text is five bytes long:
// white_space_at at 1 and white_space_before at 4 must both give 3.
TEST(Characters, WhiteSpaceAndLineBreakSets) {
  for (const CharacterRow& row : characters) {
    SCOPED_TRACE(printable(row.character));
    const std::string text = "x" + row.character + "y";
    const std::size_t length = row.character.size();
    EXPECT_EQ(white_space_at(text, 1), row.white_space ? length : 0);
    EXPECT_EQ(white_space_before(text, 1 + length), row.white_space ? length : 0);
    EXPECT_EQ(line_break_at(text, 1), row.line_break ? length : 0);
    // At the very end and the very start of a text, too.
    EXPECT_EQ(white_space_at(row.character, 0), row.white_space ? length : 0);
    EXPECT_EQ(white_space_before(row.character, length), row.white_space ? length : 0);
    EXPECT_EQ(line_break_at(row.character, 0), row.line_break ? length : 0);
  }
}

// The character stands before, between and after two letters. As white space it splits them, and
// trim keeps only the inner one; otherwise the whole string is a single token that trim leaves
// alone.
TEST(Characters, TrimAndTokensUseTheWhiteSpaceSet) {
  for (const CharacterRow& row : characters) {
    SCOPED_TRACE(printable(row.character));
    const std::string padded = row.character + "a" + row.character + "b" + row.character;
    std::vector<std::string> tokens;
    Tokens split(padded);
    // next returns false once no token is left, which ends the loop before anything is stored.
    // Each token is copied into a string for the comparison.
    for (std::string_view token; split.next(token);) tokens.emplace_back(token);
    if (row.white_space) {
      EXPECT_EQ(trim(padded), "a" + row.character + "b");
      EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b"}));
    } else {
      EXPECT_EQ(trim(padded), padded);
      EXPECT_EQ(tokens, std::vector<std::string>{padded});
    }
  }
}

struct TrimRow {
  std::string input;
  std::string expected;
};

// Trimming at the end has to recognise whole characters, not single bytes: U+3001 ends in 80 81
// and must stay, while U+3000 (E3 80 80) goes. Text made only of white space becomes empty.
TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
  const TrimRow rows[] = {
      {"", ""},
      {" ", ""},
      {" \t\u00A0\u3000\u2003 ", ""},
      {"a", "a"},
      {"  a b  ", "a b"},
      {"\ta\u3000\u3000", "a"},
      {"a\u200B", "a\u200B"},
      {"\u200Ba", "\u200Ba"},
      {"a\uFEFF ", "a\uFEFF"},
      {"a\u0100", "a\u0100"},  // C4 80: ends in a continuation byte
      {"a\u3001", "a\u3001"},  // E3 80 81: shares its lead with U+3000
      {"\u1680a\u205F", "a"},
      {"\U0001F600\u2000", "\U0001F600"},
      {"\xC2\x85"
       "a\xC2\x85",
       "a"},
  };
  for (const TrimRow& row : rows) {
    SCOPED_TRACE(printable(row.input));
    EXPECT_EQ(printable(trim(row.input)), printable(row.expected));
  }
}

struct TokensRow {
  std::string input;
  std::vector<std::string> tokens;
};

// A run counts as one separator and runs at the ends add nothing, so no token is ever empty. The
// equals sign does not split, and neither do U+200B, U+2060 and U+180E.
TEST(Tokens, SplitsAtRunsOfWhiteSpace) {
  const TokensRow rows[] = {
      {"", {}},
      {" \t ", {}},
      {"COPY", {"COPY"}},
      {"COPY rom_off=0  d=1", {"COPY", "rom_off=0", "d=1"}},
      {"a\tb\u00A0c\u3000d", {"a", "b", "c", "d"}},
      {"a\x1F"
       "b",
       {"a", "b"}},
      {"a\u200Bb \u2060c\u180E", {"a\u200Bb", "\u2060c\u180E"}},
      {"\u3000\u3000a\u2009\u2009b\u3000", {"a", "b"}},
      {"\u00E9=\u00E9 \U0001F600", {"\u00E9=\u00E9", "\U0001F600"}},
  };
  for (const TokensRow& row : rows) {
    SCOPED_TRACE(printable(row.input));
    std::vector<std::string> tokens;
    Tokens split(row.input);
    for (std::string_view token; split.next(token);) tokens.emplace_back(token);
    EXPECT_EQ(tokens, row.tokens);
  }
}

}  // namespace
}  // namespace vok
