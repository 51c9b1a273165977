// PieceReader against parse_vok_text: a text handed over in pieces of whole lines gives the
// same recipe, the same observer calls and the same first failure as the whole text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/rows.h"
#include "recipe/reader.h"
#include "recipe/recipe.h"

namespace vok {
namespace {

using testing_support::for_each_row;

// What a read gave, as one string that two reads can be compared by.
std::string outcome(const Recipe& recipe) {
  std::string out = "rom " + recipe.expected_rom.value_or("-") + "\n";
  for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
    out += "disk " + std::to_string(disk) + " " + digest + "\n";
  }
  for (const Record& r : recipe.records) {
    for (const std::int64_t field : {r.rom_off, r.d, r.disk_off, r.len, r.byte}) {
      out += std::to_string(field);
      out += ' ';
    }
    out += std::to_string(r.line);
    out += kind_name(r.kind);
    if (r.kind == RecordKind::LITERAL) {
      out.append(reinterpret_cast<const char*>(r.data().data()), r.data().size());
    }
    out += '\n';
  }
  return out;
}

// Hears every unreadable line and reads on; notes each call.
class Notes : public RecipeObserver {
 public:
  AfterUnreadable unreadable_line(std::uint64_t line, const Failure& failure) override {
    calls += "unreadable " + std::to_string(line) + " " + failure.message() + "\n";
    return AfterUnreadable::read_on;
  }
  void keyword_suffix(std::uint64_t line, std::string_view, std::string_view token) override {
    calls += "suffix " + std::to_string(line) + " " + std::string(token) + "\n";
  }
  void disk_digest(std::uint64_t line, std::int64_t disk, std::string_view) override {
    calls += "disk " + std::to_string(line) + " " + std::to_string(disk) + "\n";
  }
  std::string calls;
};

std::string whole(std::string_view text, RecipeObserver* observer) {
  try {
    return outcome(parse_vok_text(text, "r.vok", observer));
  } catch (const Failure& failure) {
    return "failure " + failure.message();
  }
}

// `text` read in the pieces that end at the given line feeds' positions.
std::string in_pieces(std::string_view text, const std::vector<std::size_t>& cuts,
                      RecipeObserver* observer) {
  PieceReader reader("r.vok", text.size(), observer);
  std::size_t at = 0;
  try {
    for (const std::size_t cut : cuts) {
      reader.read(text.substr(at, cut - at));
      at = cut;
    }
    reader.read(text.substr(at));
    return outcome(reader.finish());
  } catch (const Failure& failure) {
    return "failure " + failure.message();
  }
}

TEST(PieceReader, GivesWhatTheWholeTextGives) {
  struct Row {
    const char* name;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"records and digests",
       "VOKv1\n# made\nDISK_SHA256 2 " + std::string(64, 'a') +
           "\nCOPY rom_off=4 d=2 disk_off=0 len=4\nLITERAL rom_off=0 data=41424344\n"
           "RLE rom_off=8 byte=0xff len=4\nROM_SHA256 " +
           std::string(64, 'b') + "\nDISK_SHA256 2 " + std::string(64, 'c') + "\n"},
      {"CR LF, other breaks, no final line feed",
       "VOKv1\r\nCOPYX rom_off=0 d=1 disk_off=0 len=1\r\n\x0b\fRLE rom_off=1 byte=1 "
       "len=1\xe2\x80\xa8LITERAL rom_off=2 data=00\r\n\r\nRLE rom_off=3 byte=2 len=1"},
      {"a failing line in the middle",
       "VOKv1\nRLE rom_off=0 byte=1 len=1\nCOPY rom_off=1 d=1\nRLE rom_off=2 byte=1 len=1\n"
       "bogus\n"},
      {"bytes that are not UTF-8", "VOKv1\n# \xff\xfe\nRLE rom_off=0 byte=1 len=1 x=\xc3\n\n"},
  };
  for_each_row(rows, [](const Row& row) {
    std::vector<std::size_t> feeds;
    for (std::size_t i = 0; i < row.text.size(); ++i) {
      if (row.text[i] == '\n') feeds.push_back(i + 1);
    }
    const std::string expected = whole(row.text, nullptr);
    Notes whole_notes;
    const std::string expected_observed = whole(row.text, &whole_notes);
    // Every line a piece, then two pieces cut at each line feed in turn.
    std::vector<std::vector<std::size_t>> ways{feeds};
    for (const std::size_t feed : feeds) ways.push_back({feed});
    for (const auto& cuts : ways) {
      SCOPED_TRACE(cuts.size() == feeds.size() ? "a piece a line"
                                               : "cut at " + std::to_string(cuts.front()));
      EXPECT_EQ(in_pieces(row.text, cuts, nullptr), expected);
      Notes notes;
      EXPECT_EQ(in_pieces(row.text, cuts, &notes), expected_observed);
      EXPECT_EQ(notes.calls, whole_notes.calls);
    }
  });
}

}  // namespace
}  // namespace vok
