// The recipe reader: line kinds, line breaks, pairs, digest lines, record values and the
// failures, on text (parse_vok_text); on files (parse_vok) in tests/build/recipe_file_test.cpp.

#include "recipe/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_buffer.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "common/printable.h"
#include "common/recipe_lines.h"
#include "common/rows.h"
#include "recipe/recipe.h"

namespace vok {
namespace {

using testing_support::for_each_row;

using testing_support::failure_of;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::vok::testing_support::printable;

// The lines of recipe text that tests join with the line ends they try.
const char* const copy_line = "COPY rom_off=0 d=1 disk_off=0 len=1";

using testing_support::describe;
using testing_support::hex_of;

Recipe read_text(std::string_view text) { return parse_vok_text(text, "r.vok"); }

struct RecipeFailure {
  int status = 0;
  std::string message;   // what() whole
  std::size_t line = 0;  // the line number in front
  std::string detail;    // what() after "r.vok:<line>: "
};

// The failure that reading `text` ends in; a test failure when the text is accepted.
RecipeFailure failure_of(std::string_view text) {
  SCOPED_TRACE(printable(text));
  const Failure failure = testing_support::failure_of([&] { read_text(text); });
  if (failure.status() == -1) return {};  // accepted
  RecipeFailure result;
  result.status = failure.status();
  result.message = failure.what();
  EXPECT_EQ(result.status, exit_status::bad_data) << result.message;
  EXPECT_THAT(result.message, StartsWith("r.vok:"));
  const std::size_t colon = result.message.find(": ");
  if (result.message.starts_with("r.vok:") && colon != std::string::npos) {
    result.line = std::stoul(result.message.substr(6, colon - 6));
    result.detail = result.message.substr(colon + 2);
  }
  return result;
}

// What one line of text makes of a recipe: "nothing", the kinds of what it added, or
// "unknown" / "fails" for the two sorts of failure.
std::string outcome_of(const std::string& text) {
  try {
    const Recipe recipe = read_text(text);
    std::string outcome;
    if (recipe.expected_rom) outcome += " image";
    if (!recipe.expected_disks.empty()) outcome += " disk";
    for (const Record& record : recipe.records) {
      const std::string line = describe(record);
      outcome += ' ';
      outcome += line.substr(0, line.find(' '));
    }
    return outcome.empty() ? "nothing" : outcome.substr(1);
  } catch (const Failure& failure) {
    return std::string(failure.what()).find("Unknown line: ") != std::string::npos ? "unknown"
                                                                                   : "fails";
  }
}

// Line kinds.

TEST(RecipeReader, EmptyAndSilentRecipesGiveNothing) {
  const std::string rows[] = {
      "",
      "\n",
      "\n\n\r\n\r",
      "VOKv1\n",
      "# only a comment",
      "VOKv1\n# comment\n\n   \n\t\u00A0\u3000\u2003\nVOKv1\n  # indented\n",
  };
  for (const std::string& input : rows) {
    SCOPED_TRACE(printable(input));
    const Recipe recipe = read_text(input);
    EXPECT_TRUE(recipe.records.empty());
    EXPECT_FALSE(recipe.expected_rom.has_value());
    EXPECT_TRUE(recipe.expected_disks.empty());
  }
}

struct OutcomeRow {
  std::string input;
  std::string outcome;
};

TEST(RecipeReader, LineKindsInTheirTestOrder) {
  const OutcomeRow rows[] = {
      // Blank lines.
      {"", "nothing"},
      {"   \t", "nothing"},
      {"\u00A0\u3000\u2003\x1F", "nothing"},
      // Comments: the first character of the trimmed line is "#".
      {"#", "nothing"},
      {"# a comment", "nothing"},
      {"  \t# indented", "nothing"},
      {"\u3000#COPY rom_off=0", "nothing"},
      {"#ROM_SHA256", "nothing"},
      {"#VOKv1 unknown words", "nothing"},
      {"# invalid \xFF\xFE bytes", "nothing"},
      // The tag line: exactly "VOKv1".
      {"VOKv1", "nothing"},
      {"  VOKv1\t", "nothing"},
      {"\u3000VOKv1\u00A0", "nothing"},
      {"VOKv1 # tag", "unknown"},
      {"VOKv1#", "unknown"},
      {"VOKv1x", "unknown"},
      {"VOKv1 VOKv1", "unknown"},
      {"vokv1", "unknown"},
      {"VOKV1", "unknown"},
      {"VOKv2", "unknown"},
      {"VOK", "unknown"},
      // Keywords are tested on the leading characters of the trimmed line.
      {"ROM_SHA256 abc", "image"},
      {"ROM_SHA256: abc", "image"},
      {"ROM_SHA256X abc", "image"},
      {"ROM_SHA256COPY abc", "image"},
      {"\tROM_SHA256 abc\u3000", "image"},
      {"DISK_SHA256 1 abc", "disk"},
      {"DISK_SHA256: 1 abc", "disk"},
      {"DISK_SHA256COPY 1 abc", "disk"},
      {"COPY rom_off=0 d=1 disk_off=0 len=1", "COPY"},
      {"COPYX rom_off=0 d=1 disk_off=0 len=1", "COPY"},
      {"COPY_FROM rom_off=0 d=1 disk_off=0 len=1", "COPY"},
      {"COPYRLE rom_off=0 d=1 disk_off=0 len=1", "COPY"},
      {"COPYLITERAL rom_off=0 d=1 disk_off=0 len=1", "COPY"},
      {"LITERAL rom_off=0 data=00", "LITERAL"},
      {"LITERALS rom_off=0 data=00", "LITERAL"},
      {"LITERAL_RLE rom_off=0 data=00", "LITERAL"},
      {"RLE rom_off=0 byte=0 len=1", "RLE"},
      {"RLE_1 rom_off=0 byte=0 len=1", "RLE"},
      {"RLECOPY rom_off=0 byte=0 len=1", "RLE"},
      // Not a keyword: case, a prefix, a character before it.
      {"rom_sha256 abc", "unknown"},
      {"Rom_Sha256 abc", "unknown"},
      {"disk_sha256 1 abc", "unknown"},
      {"ROM_SHA25 abc", "unknown"},
      {"ROM abc", "unknown"},
      {"SHA256 abc", "unknown"},
      {"DISK_SHA 1 abc", "unknown"},
      {"copy rom_off=0 d=1 disk_off=0 len=1", "unknown"},
      {"Copy rom_off=0 d=1 disk_off=0 len=1", "unknown"},
      {"COP rom_off=0 d=1 disk_off=0 len=1", "unknown"},
      {"literal rom_off=0 data=00", "unknown"},
      {"LITERA rom_off=0 data=00", "unknown"},
      {"rle rom_off=0 byte=0 len=1", "unknown"},
      {"RL rom_off=0 byte=0 len=1", "unknown"},
      {"rom_off=0 d=1 disk_off=0 len=1", "unknown"},
      {"_COPY rom_off=0 d=1 disk_off=0 len=1", "unknown"},
      {"\u200BCOPY rom_off=0 d=1 disk_off=0 len=1", "unknown"},
      {"\uFEFFCOPY rom_off=0 d=1 disk_off=0 len=1", "unknown"},
      {"\uFEFFVOKv1", "unknown"},
      {"\uFEFF# comment", "unknown"},
      {"\xFF"
       "COPY rom_off=0 d=1 disk_off=0 len=1",
       "unknown"},
      // A keyword line that cannot be accepted fails, but not as an unknown line.
      {"ROM_SHA256", "fails"},
      {"DISK_SHA256 1", "fails"},
      {"COPY", "fails"},
  };
  for_each_row(rows, [&](const OutcomeRow& row) { EXPECT_EQ(outcome_of(row.input), row.outcome); });
}

TEST(RecipeReader, ReadsEveryKindOfLineInOrder) {
  const std::string text =
      "VOKv1\n"
      "# a small recipe\n"
      "ROM_SHA256 AbCdEf\n"
      "DISK_SHA256 2 d2\n"
      "COPY rom_off=0x10 d=2 disk_off=0x_20 len=1_6\n"
      "\n"
      "LITERAL rom_off=0 data=DEADbeef\n"
      "DISK_SHA256 1 d1\n"
      "RLE rom_off=32 byte=0xff len=4\n"
      "   VOKv1\n"
      "COPY rom_off=\u0661\u0662 d=\u0663 disk_off=-7 len=+3 extra=1\n"
      "ROM_SHA256 final tail # ignored\n";
  const Recipe recipe = read_text(text);
  EXPECT_EQ(describe(recipe), (std::vector<std::string>{
                                  "rom final",
                                  "disk 2 d2",
                                  "disk 1 d1",
                                  "COPY rom_off=16 d=2 disk_off=32 len=16",
                                  "LITERAL rom_off=0 data=deadbeef",
                                  "RLE rom_off=32 byte=255 len=4",
                                  "COPY rom_off=12 d=3 disk_off=-7 len=3",
                              }));
  ASSERT_EQ(recipe.records.size(), 4u);
  EXPECT_EQ(recipe.records[1].len, 4);  // a LITERAL's len is its byte count
  const std::uint32_t lines[] = {5, 7, 9, 11};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(recipe.records[i].line, lines[i]) << i;
}

// Line breaks and white space.

TEST(RecipeReader, ReadsTheSameWithAnyLineEnds) {
  const std::vector<std::string> lines = {
      "VOKv1",
      "ROM_SHA256 r",
      "DISK_SHA256 3 d3",
      "",
      "# comment",
      "LITERAL rom_off=4 data=0102",
      "RLE rom_off=8 byte=7 len=2",
      copy_line,
  };
  const std::vector<std::vector<std::string>> line_ends = {
      {"\n"}, {"\r\n"}, {"\r"}, {"\n", "\r\n", "\r"}, {"\r\n", "\n"}, {"\u2028", "\xC2\x85"},
  };
  std::vector<std::string> expected;
  std::vector<std::uint64_t> expected_lines;
  for (const auto& ends : line_ends) {
    for (const bool final_break : {false, true}) {
      std::string text;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += ends[i % ends.size()];
        text += lines[i];
      }
      if (final_break) text += ends[0];
      SCOPED_TRACE(printable(text));
      const Recipe recipe = read_text(text);
      std::vector<std::uint64_t> record_lines;
      for (const Record& record : recipe.records) record_lines.push_back(record.line);
      if (expected.empty()) {
        expected = describe(recipe);
        expected_lines = record_lines;
        EXPECT_EQ(expected_lines, (std::vector<std::uint64_t>{6, 7, 8}));
      }
      EXPECT_EQ(describe(recipe), expected);
      EXPECT_EQ(record_lines, expected_lines);
    }
  }
}

struct SeparatorRow {
  std::string separator;
  std::string message;
};

// "VOKv1", a separator, then "bad": the separator either breaks the line (and "bad" fails on
// a later line) or not (and the whole line is unknown).
TEST(RecipeReader, LineBreakCharacters) {
  const SeparatorRow rows[] = {
      {"\n", "r.vok:2: Unknown line: bad"},
      {"\v", "r.vok:2: Unknown line: bad"},
      {"\f", "r.vok:2: Unknown line: bad"},
      {"\r", "r.vok:2: Unknown line: bad"},
      {"\r\n", "r.vok:2: Unknown line: bad"},
      {"\x1C", "r.vok:2: Unknown line: bad"},
      {"\x1D", "r.vok:2: Unknown line: bad"},
      {"\x1E", "r.vok:2: Unknown line: bad"},
      {"\xC2\x85", "r.vok:2: Unknown line: bad"},
      {"\u2028", "r.vok:2: Unknown line: bad"},
      {"\u2029", "r.vok:2: Unknown line: bad"},
      // Two breaks other than CR LF enclose an empty line.
      {"\n\r", "r.vok:3: Unknown line: bad"},
      {"\r\r", "r.vok:3: Unknown line: bad"},
      {"\n\n", "r.vok:3: Unknown line: bad"},
      {"\r\n\r\n", "r.vok:3: Unknown line: bad"},
      {"\r\n\n", "r.vok:3: Unknown line: bad"},
      {"\r\r\n", "r.vok:3: Unknown line: bad"},
      {"\n\v\f\u2028", "r.vok:5: Unknown line: bad"},
      {"\n \t\n", "r.vok:3: Unknown line: bad"},
      // No break: white space inside the line, or no white space at all.
      {"\t", "r.vok:1: Unknown line: VOKv1\tbad"},
      {"\x1F",
       "r.vok:1: Unknown line: VOKv1\x1F"
       "bad"},
      {" ", "r.vok:1: Unknown line: VOKv1 bad"},
      {"\u00A0",
       "r.vok:1: Unknown line: VOKv1\u00A0"
       "bad"},
      {"\u3000",
       "r.vok:1: Unknown line: VOKv1\u3000"
       "bad"},
      {"\u200B",
       "r.vok:1: Unknown line: VOKv1\u200B"
       "bad"},
      {"\x85",
       "r.vok:1: Unknown line: VOKv1\uFFFD"
       "bad"},  // a lone byte 85 is no NEL
      {"\xE2\x80",
       "r.vok:1: Unknown line: VOKv1\uFFFD"
       "bad"},  // a cut-off LS is no break
  };
  for (const SeparatorRow& row : rows) {
    SCOPED_TRACE(printable(row.separator));
    const RecipeFailure failure = failure_of("VOKv1" + row.separator + "bad");
    EXPECT_EQ(printable(failure.message), printable(row.message));
  }
}

// Breaks are found wherever they stand, also when the text is scanned in blocks: each break
// at each offset of a long first line, with non-ASCII characters that are no breaks before.
TEST(RecipeReader, LineBreaksAtEveryOffset) {
  const std::string breaks[] = {"\n",   "\v",   "\f",       "\r",     "\r\n",   "\x1C",
                                "\x1D", "\x1E", "\xC2\x85", "\u2028", "\u2029", "\n\r"};
  for (const std::string& line_break : breaks) {
    for (std::size_t offset = 0; offset < 70; ++offset) {
      std::string comment(offset + 1, 'x');
      comment[0] = '#';
      // A non-ASCII character that is no break, a third of the way along.
      if (offset >= 3) comment.replace(offset / 3, 2, "\u00E9");
      const std::string text = comment + line_break + "bad";
      SCOPED_TRACE(printable(text));
      const std::size_t expected_line = line_break == "\n\r" ? 3 : 2;
      EXPECT_EQ(failure_of(text).message,
                "r.vok:" + std::to_string(expected_line) + ": Unknown line: bad");
    }
  }
}

TEST(RecipeReader, ABreakInsideARecordLineMakesTwoLines) {
  const std::string breaks[] = {"\v", "\f", "\x1C", "\x1D", "\x1E", "\xC2\x85", "\u2028", "\u2029"};
  for (const std::string& line_break : breaks) {
    SCOPED_TRACE(printable(line_break));
    // A key only behind the break: the first part lacks it.
    RecipeFailure failure = failure_of("COPY rom_off=0 d=1" + line_break + "disk_off=0 len=1");
    EXPECT_EQ(failure.line, 1u);
    EXPECT_THAT(failure.detail, HasSubstr("'disk_off'"));
    EXPECT_THAT(failure.detail, Not(HasSubstr("Unknown line")));
    // The first part complete: the second, a pair, is a line of its own and unknown.
    failure = failure_of(std::string(copy_line) + line_break + "len=2");
    EXPECT_EQ(failure.message, "r.vok:2: Unknown line: len=2");
    // The second part a line of its own that passes.
    const Recipe recipe =
        read_text(std::string(copy_line) + line_break + " RLE rom_off=1 byte=2 len=3");
    EXPECT_EQ(describe(recipe),
              (std::vector<std::string>{"rom (none)", "COPY rom_off=0 d=1 disk_off=0 len=1",
                                        "RLE rom_off=1 byte=2 len=3"}));
  }
}

TEST(RecipeReader, WhiteSpaceInsideALineSeparatesTokens) {
  const std::string separators[] = {
      "\t",     "\x1F",   " ",      "\u00A0", "\u1680", "\u2000",    "\u2001",
      "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",    "\u2008",
      "\u2009", "\u200A", "\u202F", "\u205F", "\u3000", " \t\u3000",
  };
  for (const std::string& ws : separators) {
    SCOPED_TRACE(printable(ws));
    const Recipe recipe =
        read_text(ws + "COPY" + ws + "rom_off=1" + ws + "d=2" + ws + "disk_off=3" + ws + "len=4" +
                  ws + "\n" + ws + "ROM_SHA256" + ws + "abc" + ws + "\n" + ws + "DISK_SHA256" + ws +
                  "5" + ws + "def" + ws);
    EXPECT_EQ(describe(recipe), (std::vector<std::string>{"rom abc", "disk 5 def",
                                                          "COPY rom_off=1 d=2 disk_off=3 len=4"}));
  }
}

TEST(RecipeReader, CharactersThatAreNotWhiteSpaceJoinTokens) {
  for (const std::string joiner : {"\u200B", "\u2060", "\u180E", "\uFEFF"}) {
    SCOPED_TRACE(printable(joiner));
    // "byte=1<joiner>len=2" is one token: "byte" gets the whole rest as its value.
    const RecipeFailure failure = failure_of("RLE rom_off=0 byte=1" + joiner + "len=2");
    EXPECT_THAT(failure.detail, HasSubstr("'byte'"));
    EXPECT_THAT(failure.detail, HasSubstr("1" + joiner + "len=2"));
    // The digest is one token with the character inside.
    const Recipe recipe = read_text("ROM_SHA256 ab" + joiner + "cd");
    EXPECT_EQ(recipe.expected_rom, "ab" + joiner + "cd");
  }
}

// The one message fixed to the letter.

struct MessageRow {
  std::string input;
  std::string message;
};

TEST(RecipeReader, UnknownLineMessageShowsTheTrimmedLine) {
  const MessageRow rows[] = {
      {"bogus", "r.vok:1: Unknown line: bogus"},
      {"VOKv1\nbogus line\n", "r.vok:2: Unknown line: bogus line"},
      {"  \t odd \t line \u3000\n", "r.vok:1: Unknown line: odd \t line"},
      {"\n\n# c\n\nx=1 y=2", "r.vok:5: Unknown line: x=1 y=2"},
      {"VOKv1 # tag\n", "r.vok:1: Unknown line: VOKv1 # tag"},
      {"copy rom_off=0 d=1 disk_off=0 len=1",
       "r.vok:1: Unknown line: copy rom_off=0 d=1 disk_off=0 len=1"},
      {"\u200Bx\u200B ", "r.vok:1: Unknown line: \u200Bx\u200B"},
      // A byte-order mark is not recognised: it stays at the start of the first line.
      {"\xEF\xBB\xBFVOKv1\nCOPY rom_off=0 d=1 disk_off=0 len=1\n",
       "r.vok:1: Unknown line: \uFEFFVOKv1"},
      {"\xEF\xBB\xBF# comment\n", "r.vok:1: Unknown line: \uFEFF# comment"},
      {"\xEF\xBB\xBF  VOKv1  ", "r.vok:1: Unknown line: \uFEFF  VOKv1"},
      {"\xEF\xBB\xBF", "r.vok:1: Unknown line: \uFEFF"},
      {"\xEF\xBB\xBF\n", "r.vok:1: Unknown line: \uFEFF"},
      // A byte-order mark later in the text is no different.
      {"VOKv1\n\xEF\xBB\xBF", "r.vok:2: Unknown line: \uFEFF"},
      // Invalid bytes show as U+FFFD.
      {"bad\xFF"
       "line",
       "r.vok:1: Unknown line: bad\uFFFDline"},
      {"\xC0\xAF", "r.vok:1: Unknown line: \uFFFD\uFFFD"},
      {"x \xE2\x82", "r.vok:1: Unknown line: x \uFFFD"},
      {"\xED\xA0\x80"
       "z",
       "r.vok:1: Unknown line: \uFFFD\uFFFD\uFFFDz"},
  };
  for_each_row(rows, [&](const MessageRow& row) {
    const RecipeFailure failure = failure_of(row.input);
    EXPECT_EQ(printable(failure.message), printable(row.message));
  });
}

TEST(RecipeReader, AFaultOnTheLastLineFailsTheWholeRecipe) {
  const MessageRow rows[] = {
      {"VOKv1\nCOPY rom_off=0 d=1 disk_off=0 len=1\nbogus", "r.vok:3: Unknown line: bogus"},
      {"VOKv1\nCOPY rom_off=0 d=1 disk_off=0 len=1\nbogus\n", "r.vok:3: Unknown line: bogus"},
      {"VOKv1\r\nCOPY rom_off=0 d=1 disk_off=0 len=1\r\nbogus\r\n", "r.vok:3: Unknown line: bogus"},
  };
  for_each_row(
      rows, [&](const MessageRow& row) { EXPECT_EQ(failure_of(row.input).message, row.message); });
  for (const std::string last :
       {"ROM_SHA256", "DISK_SHA256 1", "RLE rom_off=0 byte=0", "LITERAL rom_off=0 data=0"}) {
    SCOPED_TRACE(last);
    EXPECT_EQ(failure_of(std::string(copy_line) + "\nROM_SHA256 r\n" + last).line, 3u);
  }
}

TEST(RecipeReader, StopsAtTheFirstFailingLine) {
  const RecipeFailure failure = failure_of("VOKv1\nfirst\nsecond\nROM_SHA256\n");
  EXPECT_EQ(failure.message, "r.vok:2: Unknown line: first");
}

// Pairs and record values.

TEST(RecipeReader, AcceptedRecordLines) {
  const OutcomeRow rows[] = {
      // Pairs in any order; extra keys, the empty key and other kinds' keys are ignored.
      {"COPY len=3 disk_off=2 d=1 rom_off=0", "COPY rom_off=0 d=1 disk_off=2 len=3"},
      {"COPY rom_off=0 d=1 disk_off=2 len=3 extra=1", "COPY rom_off=0 d=1 disk_off=2 len=3"},
      {"COPY =5 rom_off=0 d=1 disk_off=2 len=3 =", "COPY rom_off=0 d=1 disk_off=2 len=3"},
      {"COPY rom_off=0 d=1 disk_off=2 len=3 Rom_Off=zz LEN=zz",
       "COPY rom_off=0 d=1 disk_off=2 len=3"},
      {"COPY rom_off=0 d=1 disk_off=2 len=3 byte=zz data=zz",
       "COPY rom_off=0 d=1 disk_off=2 len=3"},
      {"RLE rom_off=0 byte=0 len=1 d=0x1 disk_off=zz data=z", "RLE rom_off=0 byte=0 len=1"},
      {"LITERAL rom_off=0 data=00 len=zz d=zz byte=zz", "LITERAL rom_off=0 data=00"},
      {"RLE rom_off=0 byte=0 len=1 note=a=b", "RLE rom_off=0 byte=0 len=1"},
      // Of repeated keys the last counts, and only the last is read.
      {"RLE rom_off=0 byte=0 len=1 len=2", "RLE rom_off=0 byte=0 len=2"},
      {"RLE rom_off=0 byte=0 len=zz len=2", "RLE rom_off=0 byte=0 len=2"},
      {"RLE rom_off=zz rom_off=5 byte=0 len=1", "RLE rom_off=5 byte=0 len=1"},
      {"COPY rom_off=0 d=0x1 d=1 disk_off=2 len=3", "COPY rom_off=0 d=1 disk_off=2 len=3"},
      {"LITERAL rom_off=0 data=zz data=0a0b", "LITERAL rom_off=0 data=0a0b"},
      // Hex data.
      {"LITERAL rom_off=0 data=", "LITERAL rom_off=0 data="},
      {"LITERAL rom_off=0 data=aBcD", "LITERAL rom_off=0 data=abcd"},
      {"LITERAL rom_off=0 data=00ff7F80", "LITERAL rom_off=0 data=00ff7f80"},
      // Numbers: both forms, all of "d" in the decimal form only.
      {"COPY rom_off=0x1 d=1 disk_off=0X10 len=0x_1f", "COPY rom_off=1 d=1 disk_off=16 len=31"},
      {"COPY rom_off=\u0661\u0662\u0663 d=\u0661 disk_off=0x\u0661\u0662 len=1_0",
       "COPY rom_off=123 d=1 disk_off=18 len=10"},
      {"COPY rom_off=007 d=01 disk_off=+7 len=-0", "COPY rom_off=7 d=1 disk_off=7 len=0"},
      {"COPY rom_off=0 d=+1 disk_off=0 len=1", "COPY rom_off=0 d=1 disk_off=0 len=1"},
      {"COPY rom_off=0 d=1_0 disk_off=0 len=1", "COPY rom_off=0 d=10 disk_off=0 len=1"},
      // The reader judges the form only: no range checks here.
      {"COPY rom_off=0 d=0 disk_off=0 len=1", "COPY rom_off=0 d=0 disk_off=0 len=1"},
      {"COPY rom_off=0 d=-3 disk_off=0 len=1", "COPY rom_off=0 d=-3 disk_off=0 len=1"},
      {"COPY rom_off=0 d=9 disk_off=0 len=1", "COPY rom_off=0 d=9 disk_off=0 len=1"},
      {"COPY rom_off=-5 d=1 disk_off=-2 len=-1", "COPY rom_off=-5 d=1 disk_off=-2 len=-1"},
      {"RLE rom_off=-5 byte=0 len=-1", "RLE rom_off=-5 byte=0 len=-1"},
      {"LITERAL rom_off=-5 data=01", "LITERAL rom_off=-5 data=01"},
      {"RLE rom_off=0 byte=0x1ff len=1", "RLE rom_off=0 byte=511 len=1"},
      {"RLE rom_off=0 byte=-1 len=1", "RLE rom_off=0 byte=-1 len=1"},
      {"RLE rom_off=0 byte=256 len=0", "RLE rom_off=0 byte=256 len=0"},
      // The 64-bit limits exactly.
      {"COPY rom_off=9223372036854775807 d=-9223372036854775808 "
       "disk_off=-9223372036854775808 len=0x7fffffffffffffff",
       "COPY rom_off=9223372036854775807 d=-9223372036854775808 "
       "disk_off=-9223372036854775808 len=9223372036854775807"},
  };
  for_each_row(rows, [&](const OutcomeRow& row) {
    const Recipe recipe = read_text(row.input);
    ASSERT_EQ(recipe.records.size(), 1u);
    EXPECT_EQ(describe(recipe.records[0]), row.outcome);
    if (recipe.records[0].kind == RecordKind::LITERAL) {
      EXPECT_EQ(recipe.records[0].len, static_cast<std::int64_t>(recipe.records[0].data().size()));
    }
  });
}

struct RejectedRow {
  std::string input;
  std::vector<std::string> contains;      // each in the message after "r.vok:1: "
  std::vector<std::string> not_contains;  // none of these there
};

// Each rejected record line: the message names the key, shows the rejected text or gives the
// position of the stray token, and reports the first fault in the reading order.
TEST(RecipeReader, RejectedRecordLines) {
  const RejectedRow rows[] = {
      // Missing keys.
      {"COPY", {"'rom_off'"}, {}},
      {"LITERAL", {"'rom_off'"}, {}},
      {"RLE", {"'rom_off'"}, {}},
      {"COPYrom_off=0 d=1 disk_off=0 len=1", {"'rom_off'"}, {}},
      {"COPY Rom_Off=0 d=1 disk_off=0 len=1", {"'rom_off'"}, {}},
      {"COPY ROM_OFF=0 d=1 disk_off=0 len=1", {"'rom_off'"}, {}},
      {"COPY rom_off=0 D=1 disk_off=0 len=1", {"'d'"}, {}},
      {"LITERAL rom_off=0", {"'data'"}, {}},
      {"LITERAL rom_off=0 Data=00", {"'data'"}, {}},
      {"RLE rom_off=0 byte=1", {"'len'"}, {}},
      // Malformed values.
      {"COPY rom_off==5 d=1 disk_off=0 len=1", {"rom_off", "'=5'"}, {}},
      {"COPY rom_off=0 d=1 disk_off=0 len=", {"len", "''"}, {}},
      // d takes the decimal form alone, and the message offers no other.
      {"COPY rom_off=0 d=0x1 disk_off=0 len=1",
       {"'d'", "'0x1' (expected decimal digits, with single '_' between digits)"},
       {"hex", "decimal digits only"}},
      {"COPY rom_off=0 d=0X1 disk_off=0 len=1", {"'d'", "0X1"}, {"hex"}},
      {"COPY rom_off=0 d=1 disk_off=0y len=1", {"disk_off", "or 0x and hex digits"}, {}},
      {"RLE rom_off=1e3 byte=0 len=1", {"rom_off", "1e3"}, {}},
      {"RLE rom_off=0 byte=0b1 len=1", {"byte", "0b1"}, {}},
      {"RLE rom_off=0 byte=\u00B2 len=1", {"byte", "\u00B2"}, {}},
      {"RLE rom_off=0 byte=0 len=-0x10", {"len", "-0x10"}, {}},
      {"RLE rom_off=0 byte=0 len=1\xFF", {"len", "1\uFFFD"}, {}},  // invalid byte in a number
      {"RLE rom_off=9223372036854775808 byte=0 len=1", {"rom_off", "9223372036854775808"}, {}},
      {"RLE rom_off=0 byte=0 len=-9223372036854775809", {"len", "-9223372036854775809"}, {}},
      {"COPY rom_off=0 d=9223372036854775808 disk_off=0 len=1", {"'d'", "9223372036854775808"}, {}},
      {"COPY rom_off=0 d=1 disk_off=0x8000000000000000 len=1",
       {"disk_off", "0x8000000000000000"},
       {}},
      // Hex data: an odd count, or the position of the first bad character.
      {"LITERAL rom_off=0 data=0", {"data", "odd"}, {}},
      {"LITERAL rom_off=0 data=abc", {"data", "odd"}, {}},
      {"LITERAL rom_off=0 data=0x00", {"data", "0x00", "2"}, {}},
      {"LITERAL rom_off=0 data=abcdefg1", {"data", "abcdefg1", "7"}, {}},
      {"LITERAL rom_off=0 data=ab\u0661\u0662", {"data", "3"}, {}},
      {"LITERAL rom_off=0 data=\u0661\u0662", {"data"}, {}},
      {"LITERAL rom_off=0 data=0_0", {"data", "0_0"}, {}},
      {"LITERAL rom_off=0 data=-0", {"data"}, {}},
      // A token without "=", with its position among the tokens after the keyword.
      {"COPY rom_off=0 d=1 disk_off=0 len=1 # note", {"5", "'#'"}, {"Unknown line"}},
      {"RLE rom_off=0 stray byte=1 len=1", {"2", "stray"}, {}},
      {"LITERAL rom_off=0 data=aB cD", {"3", "cD"}, {}},
      {"RLE \xFF", {"1", "\uFFFD"}, {}},
      // Failure order: a stray token before any key; then key by key.
      {"COPY rom_off=0 d=1 disk_off=0 len=1 stray", {"5", "stray"}, {}},
      {"COPY stray rom_off=zz", {"1", "stray"}, {"zz"}},
      {"COPY rom_off=zz stray", {"2", "stray"}, {"zz"}},
      {"COPY rom_off=zz len=1", {"rom_off", "zz"}, {"'d'"}},
      {"COPY d=1 disk_off=zz len=zz", {"'rom_off'"}, {"zz"}},
      {"COPY rom_off=0 disk_off=zz len=zz", {"'d'"}, {"zz"}},
      {"COPY rom_off=0 d=1 len=zz", {"'disk_off'"}, {"zz"}},
      {"COPY rom_off=0 d=zz disk_off=yy", {"'d'", "zz"}, {"yy"}},
      {"COPY rom_off=0 d=1 disk_off=yy", {"disk_off", "yy"}, {"'len'"}},
      {"LITERAL data=zz", {"'rom_off'"}, {"zz"}},
      {"LITERAL rom_off=zz data=y", {"rom_off", "zz"}, {"'y'"}},
      {"RLE rom_off=0 len=zz", {"'byte'"}, {"zz"}},
      {"RLE rom_off=0 byte=zz", {"byte", "zz"}, {"'len'"}},
  };
  for_each_row(rows, [&](const RejectedRow& row) {
    const RecipeFailure failure = failure_of(row.input);
    EXPECT_EQ(failure.line, 1u);
    for (const std::string& part : row.contains) {
      EXPECT_THAT(failure.detail, HasSubstr(part)) << printable(part);
    }
    for (const std::string& part : row.not_contains) {
      EXPECT_THAT(failure.detail, Not(HasSubstr(part))) << printable(part);
    }
  });
}

TEST(RecipeReader, LiteralBytesStayWithTheirRecords) {
  // Enough literal bytes to need several blocks of storage, with one literal larger than a
  // block, so that a literal written later cannot overwrite an earlier one unseen.
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    std::string hex;
    for (int j = 0; j < 600; ++j) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", (i * 7 + j) & 0xFF);
      hex += pair;
    }
    if (i == 1000) hex = std::string(3 << 20, 'e');  // 1.5 MiB in one literal
    if (i == 1001) hex.clear();
    text += "LITERAL rom_off=" + std::to_string(i) + " data=" + hex + "\n";
    expected.push_back("LITERAL rom_off=" + std::to_string(i) + " data=" + hex);
  }
  Recipe recipe = read_text(text);
  const Recipe moved = std::move(recipe);
  ASSERT_EQ(moved.records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(describe(moved.records[i]), expected[i]) << "record " << i;
  }
}

// Digest lines.

TEST(RecipeReader, DiskDigestsKeepTheOrderOfFirstNaming) {
  Recipe recipe = read_text("DISK_SHA256 2 first2\nDISK_SHA256 1 only1\nDISK_SHA256 2 second2\n");
  EXPECT_EQ(describe(recipe),
            (std::vector<std::string>{"rom (none)", "disk 2 second2", "disk 1 only1"}));
  ASSERT_NE(recipe.expected_disks.find(2), nullptr);
  EXPECT_EQ(*recipe.expected_disks.find(2), "second2");
  EXPECT_EQ(recipe.expected_disks.find(3), nullptr);

  // Numbers are compared by value.
  recipe = read_text(
      "DISK_SHA256 1 a\nDISK_SHA256 3 x\nDISK_SHA256 01 b\nDISK_SHA256 +1 c\n"
      "DISK_SHA256 \u0661 d\nDISK_SHA256 0_1 e\n");
  EXPECT_EQ(describe(recipe), (std::vector<std::string>{"rom (none)", "disk 1 e", "disk 3 x"}));

  // The reader does not check the range.
  recipe = read_text(
      "DISK_SHA256 0 a\nDISK_SHA256 -3 b\nDISK_SHA256 9 c\nDISK_SHA256 -0 d\n"
      "DISK_SHA256 9223372036854775807 e\n");
  EXPECT_EQ(describe(recipe), (std::vector<std::string>{"rom (none)", "disk 0 d", "disk -3 b",
                                                        "disk 9 c", "disk 9223372036854775807 e"}));
}

TEST(RecipeReader, DigestsAreStoredAsWritten) {
  const OutcomeRow rows[] = {
      {"ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789",
       "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"},
      {"x", "x"},
      {"#", "#"},
      {"sha256:Zz", "sha256:Zz"},
      {"ab\xFF"
       "cd",
       "ab\uFFFDcd"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
  };
  for_each_row(rows, [&](const OutcomeRow& row) {
    const Recipe recipe = read_text("ROM_SHA256 " + row.input + "\nDISK_SHA256 4 " + row.input);
    EXPECT_EQ(printable(recipe.expected_rom.value_or("(none)")), printable(row.outcome));
    ASSERT_NE(recipe.expected_disks.find(4), nullptr);
    EXPECT_EQ(printable(*recipe.expected_disks.find(4)), printable(row.outcome));
  });
}

TEST(RecipeReader, ImageDigestLines) {
  const OutcomeRow rows[] = {
      {"ROM_SHA256 abc", "abc"},
      {"ROM_SHA256 abc def # a comment", "abc"},
      {"ROM_SHA256: abc", "abc"},
      {"ROM_SHA256 first\nROM_SHA256 second", "second"},
      {"ROM_SHA256 first\nCOPY rom_off=0 d=1 disk_off=0 len=1\nROM_SHA256 after", "after"},
      {"ROM_SHA256 a\nROM_SHA256 b\nROM_SHA256 a", "a"},
  };
  for_each_row(rows, [&](const OutcomeRow& row) {
    EXPECT_EQ(read_text(row.input).expected_rom, row.outcome);
  });
  // The keyword alone fails: the digest is missing.
  for (const std::string alone : {"ROM_SHA256", "  ROM_SHA256 \t", "ROM_SHA256:abc", "ROM_SHA256X",
                                  "ROM_SHA256 first\nROM_SHA256"}) {
    SCOPED_TRACE(printable(alone));
    const RecipeFailure failure = failure_of(alone);
    EXPECT_THAT(failure.detail, Not(HasSubstr("Unknown line")));
    EXPECT_FALSE(failure.detail.empty());
  }
}

TEST(RecipeReader, RejectedDiskDigestLines) {
  const RejectedRow rows[] = {
      // Not exactly three tokens: the message gives 3 and the count found.
      {"DISK_SHA256", {"3", "1"}, {}},
      {"DISK_SHA256 1", {"3", "2"}, {}},
      {"DISK_SHA256 1 abc def", {"3", "4"}, {}},
      {"DISK_SHA256 1 abc # a comment", {"3", "5"}, {}},
      {"DISK_SHA256 1 abc #", {"3", "4"}, {}},
      // The count is tested before the disk number.
      {"DISK_SHA256 zz", {"3", "2"}, {"zz"}},
      {"DISK_SHA256 zz a b", {"3", "4"}, {"zz"}},
      // The disk number in the decimal form only; the message shows the text.
      {"DISK_SHA256 0x1 abc",
       {"'0x1' (expected decimal digits, with single '_' between digits)"},
       {"hex", "decimal digits only"}},
      {"DISK_SHA256 0X01 abc", {"0X01"}, {}},
      {"DISK_SHA256 one abc", {"one"}, {}},
      {"DISK_SHA256 1e0 abc", {"1e0"}, {}},
      {"DISK_SHA256 _1 abc", {"_1"}, {}},
      {"DISK_SHA256 \u00B2 abc", {"\u00B2"}, {}},
      {"DISK_SHA256 1\xFF abc", {"1\uFFFD"}, {}},
      {"DISK_SHA256 9223372036854775808 abc", {"9223372036854775808"}, {}},
  };
  for_each_row(rows, [&](const RejectedRow& row) {
    const RecipeFailure failure = failure_of(row.input);
    EXPECT_EQ(failure.line, 1u);
    EXPECT_THAT(failure.detail, Not(HasSubstr("Unknown line")));
    for (const std::string& part : row.contains) {
      EXPECT_THAT(failure.detail, HasSubstr(part)) << printable(part);
    }
    for (const std::string& part : row.not_contains) {
      EXPECT_THAT(failure.detail, Not(HasSubstr(part))) << printable(part);
    }
  });
}

// Files.

// A failure quotes the rejected text from the recipe it was read from, whole and once: its
// message is exact, and the quoted text is the recipe's own bytes, which copies of the
// failure share. Read from a view with no owner, it holds a copy and says the same.
TEST(RecipeReader, AFailureQuotesTheRecipesOwnText) {
  const std::string long_line = "HELLO " + std::string(1 << 20, 'x');
  const std::string odd_data = std::string(1 << 20, 'a') + "b";
  const std::string bad_data = std::string(1 << 20, 'a') + "g0";
  const struct Example {
    std::string line;
    std::string before;  // after "r.vok:2: "
    std::string quoted;
    std::string after;
  } examples[] = {
      {" \t" + long_line + "  ", "Unknown line: ", long_line, ""},
      {"LITERAL rom_off=0 data=" + odd_data,
       "LITERAL: key 'data': odd number of hex digits (" + std::to_string(odd_data.size()) +
           ") in '",
       odd_data, "'"},
      {"LITERAL data=" + bad_data + " rom_off=0",
       "LITERAL: key 'data': character " + std::to_string(bad_data.size() - 1) + " of '", bad_data,
       "' is not a hex digit (0-9, a-f, A-F)"},
      {"RLE rom_off=0 byte=1 len=12x", "RLE: key 'len': malformed number '", "12x",
       "' (expected decimal digits, or 0x and hex digits, with single '_' between digits)"},
      {"COPY rom_off=0 stray d=1", "COPY: token 2 '", "stray",
       "' after the keyword is not a key=value pair"},
  };
  for (const Example& example : examples) {
    SCOPED_TRACE(example.before);
    const std::string text = "VOKv1\n" + example.line + "\nRLE rom_off=0 byte=0 len=1\n";
    const auto bytes = std::make_shared<const ByteBuffer>(ByteBuffer::copy_of(text));
    const Failure failure = failure_of([&] { parse_vok_text(bytes, "r.vok"); });
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    EXPECT_TRUE(failure.message() == "r.vok:2: " + example.before + example.quoted + example.after);
    EXPECT_EQ(failure.before(), "r.vok:2: " + example.before);
    EXPECT_TRUE(failure.quoted() == example.quoted);
    EXPECT_EQ(failure.after(), example.after);
    const std::string_view recipe = bytes->text();
    EXPECT_TRUE(failure.quoted().data() >= recipe.data() &&
                failure.quoted().data() + failure.quoted().size() <= recipe.data() + recipe.size())
        << "the quoted text is not the recipe's own";
    const Failure copied = failure;
    const Failure placed = in_recipe(failure, "elsewhere.vok");  // names its path already
    EXPECT_EQ(copied.quoted().data(), failure.quoted().data());
    EXPECT_EQ(placed.quoted().data(), failure.quoted().data());
    EXPECT_EQ(failure.quote_at(), failure.before().size());
    const Failure unowned = failure_of([&] { parse_vok_text(text, "r.vok"); });
    EXPECT_TRUE(unowned.message() == failure.message());
    EXPECT_EQ(std::string(unowned.what()), failure.message());
  }
}

}  // namespace
}  // namespace vok
