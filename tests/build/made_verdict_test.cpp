// Tests of the verdict on vok make's notes: a whole recipe and one without notes, one cut off
// anywhere after the maker line, and one edited after it was made.

#include "build/made_verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "build/digest.h"
#include "common/rows.h"

namespace vok {
namespace {

using testing_support::for_each_row;

std::string digest_of(std::string_view text) {
  return sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The text before the end line of a small recipe as vok make writes one, its two records,
// and the whole recipe.
const std::string made_head = "VOKv1\n" + maker_note("1.0") + image_note("a.rom", 8) +
                              "\nRLE rom_off=0 byte=1 len=4\nLITERAL data=02020202 rom_off=4\n";
const std::string made = made_head + end_note(2, digest_of(made_head));

MadeVerdict judged(const std::string& text) {
  return judge_made_recipe(text, read_made_notes(text), 2);
}

TEST(MadeVerdict, WholeAndWithoutNotes) {
  EXPECT_EQ(judged(made).state, MadeState::whole);
  EXPECT_EQ(judged(made.substr(0, made.size() - 1)).state, MadeState::whole);  // no last break
  const std::string old =
      "VOKv1\n# a comment\nRLE rom_off=0 byte=1 len=4\nRLE rom_off=4 byte=2 len=4\n";
  EXPECT_EQ(judged(old).state, MadeState::not_made);
  EXPECT_EQ(judged("").state, MadeState::not_made);
}

// Every cut after the maker line and before the end line's last digit is a cut: the verdict
// names the last line the text still has.
TEST(MadeVerdict, CutOffAnywhereAfterTheMakerLine) {
  const std::size_t maker_end = made.find('\n', 6) + 1;
  for (std::size_t size = maker_end; size + 1 < made.size(); ++size) {
    const std::string cut = made.substr(0, size);
    const MadeVerdict verdict = judged(cut);
    ASSERT_EQ(verdict.state, MadeState::cut_off) << "cut at " << size;
    const std::uint64_t lines =
        static_cast<std::uint64_t>(std::count(cut.begin(), cut.end(), '\n'));
    EXPECT_EQ(verdict.line, lines + (cut.ends_with('\n') ? 0 : 1)) << "cut at " << size;
    EXPECT_EQ(verdict.message, "the recipe ends here without its end line: it was cut off");
  }
}

TEST(MadeVerdict, EditedAfterMake) {
  struct Row {
    const char* name;
    std::string text;
    std::uint64_t records;
    std::string message;
  };
  const std::string changed = "the recipe was changed after vok make wrote it: ";
  std::string one_byte = made;
  one_byte[made_head.find("02020202")] = '3';
  std::string comment = made;
  comment.replace(made.find("a.rom"), 5, "b.rom");
  const Row rows[] = {
      {"a byte of a record", one_byte, 2,
       changed + "the text before its end line is not the text it was made with"},
      {"a comment", comment, 2,
       changed + "the text before its end line is not the text it was made with"},
      {"a record added after the end line", made + "RLE rom_off=8 byte=3 len=1\n", 3,
       changed + "its end line counts 2 records, it holds 3"},
      {"a blank-free line after the end line", made + "# note\n", 2,
       changed + "lines follow its end line"},
      {"a record taken out",
       made_head.substr(0, made_head.find("LITERAL")) + end_note(2, digest_of(made_head)), 1,
       changed + "its end line counts 2 records, it holds 1"},
      {"the maker line taken out, the end line kept",
       made.substr(0, 6) + made.substr(made.find("# image")), 2,
       changed + "the text before its end line is not the text it was made with"},
  };
  for_each_row(rows, [](const Row& row) {
    const MadeVerdict verdict = judge_made_recipe(row.text, read_made_notes(row.text), row.records);
    EXPECT_EQ(verdict.state, MadeState::edited);
    EXPECT_EQ(verdict.message, row.message);
    EXPECT_EQ(verdict.line, read_made_notes(row.text).end->line);
  });
}

}  // namespace
}  // namespace vok
