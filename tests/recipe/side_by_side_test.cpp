// The reader on threads (TextSharing) against the reading in one piece: for recipes whose
// headers, failures, line breaks and literal data fall in various pieces, read in pieces of
// many sizes on 1 to 8 threads, the same recipe, the same observer calls and the same first
// failure; and the one-pass path telling an observer what the full grammar tells it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "common/recipe_lines.h"
#include "common/rows.h"
#include "recipe/reader.h"
#include "recipe/recipe.h"

namespace vok {
namespace {

using testing_support::describe;
using testing_support::for_each_row;

// Sixty-four hex digits, the length of a SHA-256 in hex. The three differ from one another so
// that, when a recipe names a disk or the image twice, the outcome shows which digest was kept.
// They are set before main runs, so they are ready when a test first calls recipes().
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');
const std::string digest_c(64, 'c');

// Everything a reading gives, as lines that two readings are compared by: the digests with
// the lines that first named each disk, then the records with their line numbers and data.
std::string outcome_of(const Recipe& recipe) {
  // A recipe without an image digest prints "-", which keeps it distinct from one that has a
  // digest.
  std::string out = "rom " + recipe.expected_rom.value_or("-") + "\n";
  for (std::size_t i = 0; i < recipe.expected_disks.size(); ++i) {
    // Entry i and line_of(i) belong together. Entries are printed in stored order, unsorted, so
    // two readings that hold the same disks in a different order compare as different.
    const auto& [disk, digest] = recipe.expected_disks.entries()[i];
    out += "disk " + std::to_string(disk) + " " + digest + " line " +
           std::to_string(recipe.expected_disks.line_of(i)) + "\n";
  }
  for (const Record& record : recipe.records) {
    out += std::to_string(record.line) + ": " + describe(record) + "\n";
  }
  return out;
}

// Hears every hook and notes it; after an unreadable line reads on, up to `read_on` lines,
// then does what `then` says.
class Notes : public RecipeObserver {
 public:
  // The default of 1000 is above the number of unreadable lines in any row of recipes() (at most
  // 30), so a default Notes reads on through each of them and its `then` is not reached there.
  explicit Notes(std::size_t read_on = 1000, AfterUnreadable then = AfterUnreadable::stop)
      : read_on_(read_on), then_(then) {}

  AfterUnreadable unreadable_line(std::uint64_t line, const Failure& failure) override {
    // Noted before the answer is chosen, so the line at which the reading is told to stop or fail
    // is in `calls` too.
    note(line, "unreadable " + failure.message());
    // The counter is compared before it grows. With read_on_ 0 the first unreadable line already
    // gets then_; with 1 the first is read past and the second gets then_.
    return unreadable_++ < read_on_ ? AfterUnreadable::read_on : then_;
  }
  void keyword_suffix(std::uint64_t line, std::string_view keyword,
                      std::string_view token) override {
    note(line, "suffix " + std::string(keyword) + " " + std::string(token));
  }
  void unused_key(std::uint64_t line, RecordKind kind, std::string_view key) override {
    note(line, "unused " + std::string(kind_name(kind)) + " " + std::string(key));
  }
  void repeated_key(std::uint64_t line, RecordKind kind, std::string_view key, std::size_t count,
                    std::string_view value) override {
    note(line, "repeated " + std::string(kind_name(kind)) + " " + std::string(key) + " x" +
                   std::to_string(count) + " " + std::string(value));
  }
  void image_digest(std::uint64_t line, std::string_view digest,
                    std::size_t ignored_tokens) override {
    note(line, "image " + std::string(digest) + " +" + std::to_string(ignored_tokens));
  }
  void disk_digest(std::uint64_t line, std::int64_t disk, std::string_view digest) override {
    note(line, "disk " + std::to_string(disk) + " " + std::string(digest));
  }

  // One line per hook call, in the order heard, so comparing two of these strings checks the order
  // and the arguments of the calls as well as their number.
  std::string calls;

 private:
  void note(std::uint64_t line, const std::string& call) {
    calls += std::to_string(line) + " " + call + "\n";
  }
  std::size_t read_on_;
  AfterUnreadable then_;
  // Neither this count nor `calls` is ever reset, so a Notes serves a single reading; the tests
  // make a new one for each.
  std::size_t unreadable_ = 0;
};

// What a reading gave: the outcome, or the failure's status, message and parts.
std::string read_with(const std::string& text, RecipeObserver* observer, LinePath path,
                      const TextSharing& sharing) {
  // Success and failure both become a string, so one comparison also catches a reading that fails
  // where the other succeeds. The Recipe is a temporary that lives until outcome_of has returned
  // its own string.
  try {
    return outcome_of(parse_vok_text(text, "r.vok", observer, path, 1, sharing));
  } catch (const Failure& failure) {
    // Of the quoted text only the length goes in. Where the quote points is checked by
    // AFailureInALaterPieceQuotesTheRecipesOwnText.
    return "failure " + std::to_string(failure.status()) + " " + failure.message() + " [" +
           std::to_string(failure.site_size()) + " " + std::to_string(failure.quote_at()) + " " +
           std::to_string(failure.quoted().size()) + "]";
  }
}

struct Row {
  const char* name;
  std::string text;
};

// Recipes whose lines fall in different pieces as the piece size changes: each is read with
// every piece size from a piece a line to two pieces.
const std::vector<Row>& recipes() {
  // Built once, at the first call, and shared by the tests through the returned reference. When
  // editing the escapes, keep a character that is no hex digit right after each \x byte: in
  // "\xa8LITERAL" the L ends the escape, while a letter from A to F would be taken into it.
  static const std::vector<Row> rows = {
      {"digests first, then records",
       "VOKv1\n# made by hand\nDISK_SHA256 2 " + digest_a + "\nROM_SHA256 " + digest_b +
           "\nCOPY rom_off=4 d=2 disk_off=0 len=4\nLITERAL rom_off=0 data=41424344\n"
           "RLE rom_off=8 byte=0xff len=4\n"},
      {"digests named again among the records, in later pieces",
       "DISK_SHA256 3 " + digest_a + "\nRLE rom_off=0 byte=1 len=2\nDISK_SHA256 1 " + digest_b +
           "\nROM_SHA256 " + digest_a + "\nRLE rom_off=2 byte=1 len=2\nDISK_SHA256 3 " + digest_c +
           "\nDISK_SHA256 2 " + digest_c + "\nRLE rom_off=4 byte=1 len=2\nROM_SHA256 " + digest_c +
           " ignored\nDISK_SHA256 1 " + digest_a + "\n"},
      {"a failing line in the first piece",
       "VOKv1\nCOPY rom_off=1 d=1\nRLE rom_off=2 byte=1 len=1\nRLE rom_off=3 byte=1 len=1\n"
       "RLE rom_off=4 byte=1 len=1\n"},
      {"a failing line in the middle",
       "VOKv1\nRLE rom_off=0 byte=1 len=1\nRLE rom_off=1 byte=1 len=1\nRLE rom_off=2 byte=1 "
       "len=1\nbogus line\nRLE rom_off=3 byte=1 len=1\nRLE rom_off=4 byte=1 len=1\n"},
      {"a failing line at the end, without a line feed",
       "RLE rom_off=0 byte=1 len=1\nRLE rom_off=1 byte=1 len=1\nRLE rom_off=2 byte=1 len=1\n"
       "RLE rom_off=3 byte=1 len=1\nLITERAL rom_off=4 data=4"},
      {"two failing lines far apart: the first counts",
       "RLE rom_off=0 byte=1 len=1\nRLE rom_off=1 byte=1 len=1\nCOPY rom_off=x d=1 disk_off=0 "
       "len=1\nRLE rom_off=2 byte=1 len=1\nRLE rom_off=3 byte=1 len=1\nRLE rom_off=4 byte=1 "
       "len=1\nRLE rom_off=5 byte=1 len=1\nUnknown\n"},
      {"a failing digest line after the records",
       "VOKv1\nCOPY rom_off=0 d=1 disk_off=0 len=4\nCOPY rom_off=4 d=1 disk_off=4 len=4\n"
       "DISK_SHA256 1 " +
           digest_a + "\nDISK_SHA256 x " + digest_b + "\nROM_SHA256\n"},
      {"CR LF, lone CRs and other breaks, at and between the cuts",
       "VOKv1\r\nCOPY rom_off=0 d=1 disk_off=0 len=1\r\n\r\nRLE rom_off=1 byte=1 len=1\r"
       "RLE rom_off=2 byte=1 len=1\x0b\fRLE rom_off=3 byte=1 len=1\xe2\x80\xa8LITERAL rom_off=4 "
       "data=00\r\n\r\nRLE rom_off=5 byte=2 len=1\r\nbad\r\n"},
      {"literal data of many sizes, in both orders",
       "LITERAL rom_off=0 data=" + std::string(64, '7') + "\nLITERAL data=0102 rom_off=40\n" +
           "LITERAL rom_off=50 data=\nLITERAL  rom_off=60  data=" + std::string(4000, 'e') +
           "\nLITERAL data=ff rom_off=9000 data=abcd\n"},
      {"comments and blank lines between the records",
       "# head\n\n  # indented\nRLE rom_off=0 byte=1 len=1\n#\n\t\nRLE rom_off=1 byte=1 len=1\n"
       "# COPY rom_off=x\nRLE rom_off=2 byte=1 len=1"},
      {"lines the observer hears of",
       "VOKv1\nCOPYX rom_off=0 d=1 disk_off=0 len=1\nRLE rom_off=1 byte=1 len=1 lenght=9\n"
       "RLE rom_off=2 byte=1 byte=2 len=1\nROM_SHA256: " +
           digest_a + " and more\nDISK_SHA256 4 " + digest_a + "\nDISK_SHA256 4 " + digest_b +
           "\nLITERAL rom_off=3 data=00 data=01 =5\n"},
      {"bytes that are not UTF-8, and other scripts",
       "VOKv1\n# \xff\xfe\nRLE rom_off=0 byte=1 len=1 x=\xc3\n\nRLE\u3000rom_off=\u0661 byte=1 "
       "len=1\n\xe2\x80\n# end\n"},
      {"many unreadable lines",
       [] {
         std::string text;
         // Good and bad lines alternate, 60 in all, so small pieces each hold failures of their
         // own. Thirty bad lines are also more than the largest read_on used below, 3, so that
         // limit is really reached.
         for (int i = 0; i < 30; ++i) {
           text += "RLE rom_off=" + std::to_string(i) + " byte=1 len=1\nbad " + std::to_string(i) +
                   "\n";
         }
         return text;
       }()},
  };
  return rows;
}

// The piece sizes that cut `text` in every way that matters: a piece a line, then larger
// pieces up to the whole text.
std::vector<std::size_t> piece_sizes(const std::string& text) {
  std::vector<std::size_t> sizes = {1, 2};
  // Each size is half as large again as the last: 3, 4, 6, 9, 13, 19, 28 and so on. The loop
  // cannot start from 1, because 1 / 2 is 0 in whole numbers and the size would never grow.
  for (std::size_t size = 3; size < text.size(); size += size / 2) sizes.push_back(size);
  // The loop stops short of the full length, so the size that takes in the whole text is added
  // here.
  sizes.push_back(text.size());
  return sizes;
}

TEST(SideBySide, GivesWhatAReadingInOnePieceGives) {
  for_each_row(recipes(), [](const Row& row) {
    const std::string plain = read_with(row.text, nullptr, LinePath::common_shapes_first, {});
    Notes whole_notes;
    // A second baseline is needed because an observer can ask to read on past an unreadable line,
    // so the same text may fail without one and give a recipe with one.
    const std::string observed =
        read_with(row.text, &whole_notes, LinePath::common_shapes_first, {});
    for (const std::size_t size : piece_sizes(row.text)) {
      for (int threads = 1; threads <= 8; ++threads) {
        SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes, " + std::to_string(threads) +
                     " threads");
        const TextSharing sharing{threads, size};
        EXPECT_EQ(read_with(row.text, nullptr, LinePath::common_shapes_first, sharing), plain);
        // Held against the same `plain`, which came from the other path, so this also checks that
        // the two paths agree when no observer listens.
        EXPECT_EQ(read_with(row.text, nullptr, LinePath::full_grammar, sharing), plain);
        Notes notes;
        EXPECT_EQ(read_with(row.text, &notes, LinePath::common_shapes_first, sharing), observed);
        EXPECT_EQ(notes.calls, whole_notes.calls);
      }
    }
  });
}

TEST(SideBySide, AnObserverThatStopsOrFailsStopsTheJoinWhereItWould) {
  for_each_row(recipes(), [](const Row& row) {
    for (const auto then :
         {RecipeObserver::AfterUnreadable::stop, RecipeObserver::AfterUnreadable::fail}) {
      // With 3 and the row of thirty bad lines, "bad 0" to "bad 2" are read past and "bad 3" gets
      // `then`. A row with a single bad line gets `then` only at 0.
      for (const std::size_t read_on : {0, 1, 3}) {
        Notes whole_notes(read_on, then);
        const std::string expected =
            read_with(row.text, &whole_notes, LinePath::common_shapes_first, {});
        for (const std::size_t size : piece_sizes(row.text)) {
          SCOPED_TRACE("reading on " + std::to_string(read_on) + ", pieces of " +
                       std::to_string(size) + " bytes");
          Notes notes(read_on, then);
          EXPECT_EQ(read_with(row.text, &notes, LinePath::common_shapes_first, {4, size}),
                    expected);
          // A hook called for a line beyond the one that ended the reading would show here as an
          // extra call, even when the outcome is the same.
          EXPECT_EQ(notes.calls, whole_notes.calls);
        }
      }
    }
  });
}

// Both readings use the default sharing, so a difference here comes from the line path and not
// from the cutting into pieces.
TEST(SideBySide, TheOnePassPathTellsAnObserverWhatTheFullGrammarTells) {
  for_each_row(recipes(), [](const Row& row) {
    Notes by_grammar;
    const std::string expected = read_with(row.text, &by_grammar, LinePath::full_grammar, {});
    Notes notes;
    EXPECT_EQ(read_with(row.text, &notes, LinePath::common_shapes_first, {}), expected);
    EXPECT_EQ(notes.calls, by_grammar.calls);
  });
}

TEST(SideBySide, AFailureInALaterPieceQuotesTheRecipesOwnText) {
  // 4096 digits and then an x: the number turns out malformed only at its last character, and the
  // value is far longer than the 100-byte pieces used below.
  const std::string long_value = std::string(1 << 12, '1') + "x";
  std::string text;
  // These fifty lines take 1390 bytes (ten of 27 and forty of 28), so the bad line starts well
  // past the first 100-byte piece.
  for (int i = 0; i < 50; ++i) text += "RLE rom_off=" + std::to_string(i) + " byte=1 len=1\n";
  text += "RLE rom_off=0 byte=1 len=" + long_value + "\n";
  text += "RLE rom_off=0 byte=1 len=1\n";
  // The buffer is held here so that it outlives both failures and their quotes can be compared
  // with its addresses.
  const auto bytes = std::make_shared<const ByteBuffer>(ByteBuffer::copy_of(text));
  const Failure whole = testing_support::failure_of([&] { parse_vok_text(bytes, "r.vok"); });
  const Failure shared = testing_support::failure_of([&] {
    parse_vok_text(bytes, "r.vok", nullptr, {3, 100});
  });
  EXPECT_EQ(shared.message(), whole.message());
  // Fifty good lines come before it, so the number must be 51, counted from the start of the
  // recipe and not of a piece.
  EXPECT_TRUE(shared.message().starts_with("r.vok:51: RLE: key 'len': malformed number '"));
  EXPECT_EQ(shared.site_size(), whole.site_size());
  EXPECT_EQ(shared.quote_at(), whole.quote_at());
  const std::string_view recipe = bytes->text();
  // Compares addresses, not characters: a quote taken from a copy of the text would read the same
  // but lie outside this range.
  EXPECT_TRUE(shared.quoted().data() >= recipe.data() &&
              shared.quoted().data() + shared.quoted().size() <= recipe.data() + recipe.size())
      << "the quoted text is not the recipe's own";
}

TEST(SideBySide, LiteralBytesLiveAsLongAsTheRecipe) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    // Sixteen hex digits are eight bytes, hence the step of 8 in rom_off. The digit changes from
    // line to line, so data given to a neighbouring record would show: i = 12 gives offset 96 and
    // sixteen 2s.
    text += "LITERAL rom_off=" + std::to_string(i * 8) +
            " data=" + std::string(16, "0123456789"[i % 10]) + "\n";
  }
  // One line of over three million digits, thousands of times the 512-byte piece size.
  text += "LITERAL rom_off=0 data=" + std::string(std::size_t{3} << 20, 'a') + "\n";
  // `copy` is destroyed when the lambda returns, so a record whose data still pointed into it
  // would be left dangling.
  Recipe shared = [&] {
    const std::string copy = text;  // the text is gone when the recipe is used
    return parse_vok_text(copy, "r.vok", nullptr, LinePath::common_shapes_first, 1, {4, 512});
  }();
  const Recipe whole = parse_vok_text(text, "r.vok");
  // The literal data of `shared` is read here, after its source text is gone, while `text` is
  // still alive for `whole`.
  EXPECT_EQ(outcome_of(shared), outcome_of(whole));
}

}  // namespace
}  // namespace vok
