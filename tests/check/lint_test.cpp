// The warnings `vok check` gives about a recipe: each fixture line against the warning it
// must give, with its line number.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "check/hidden_records.h"
#include "check/lint_observer.h"
#include "check/recipe_lints.h"
#include "check/recipe_summary.h"
#include "recipe/reader.h"

namespace vok {
namespace {

constexpr const char* rom_digest =
    "ROM_SHA256 161700e9e27cf183f655e4d54ce7af2830958a44290a73259e01014db8d56b84\n";
// Lists disk 2, so that fixture lines can copy from d=2 without also giving an unlisted_disk
// warning.
constexpr const char* disk2_digest =
    "DISK_SHA256 2 36db1adc807ac50e4c85bd86a174b4aa260154e4f172a3659698945d7b16d084\n";

// The warnings of `text`, as "line: code: message".
std::vector<std::string> warnings_of(const std::string& text) {
  LintObserver observer;
  const Recipe recipe = parse_vok_text(text, "r.vok", &observer);
  // The reader's warnings are taken out first and recipe_lints then adds its own to the same list.
  // The observer is still passed on to the lints, so it has to outlive this call.
  DiagnosticList warnings = observer.take_warnings();
  recipe_lints(recipe, summarize(recipe), observer, warnings);
  sort_by_line(warnings.kept());
  std::vector<std::string> lines;
  for (const Diagnostic& w : warnings.kept()) {
    lines.push_back(std::to_string(w.line) + ": " + w.code + ": " + w.message);
  }
  return lines;
}

struct LintRow {
  std::string body;                   // recipe lines after the two digest lines (lines 1 and 2)
  std::vector<std::string> warnings;  // "line: code: message", in line order

  // Lets a row with a single warning give it as a plain string; the other constructor takes a
  // braced list, for rows that expect several.
  LintRow(std::string text, std::string warning)
      : body(std::move(text)), warnings{std::move(warning)} {}
  LintRow(std::string text, std::initializer_list<std::string> expected)
      : body(std::move(text)), warnings(expected) {}
};

TEST(CheckLints, EachFixtureLineGivesItsWarning) {
  // Some expected numbers worked out: 0x1ff is 511 and its low eight bits are 0xff, as are those
  // of -1. The tokens '#', 'the' and 'image' after a digest make 3. In the hidden_record row the
  // first RLE writes bytes 2 and 3, and the last one writes 2 to 4 over them.
  const LintRow rows[] = {
      {"COPY rom_off=0 d=2 disk_off=0 len=4 len=0x20\n",
       "3: repeated_key: key 'len' given twice; the last one (0x20) counts"},
      {"RLE rom_off=0 byte=1 byte=2 byte=3 len=1\n",
       "3: repeated_key: key 'byte' given 3 times; the last one (3) counts"},
      {"\nCOPY rom_off=0 d=2 disk_off=0 len=4 lenght=9\n",
       "4: unused_key: key 'lenght' is not used by COPY and is ignored"},
      {"LITERAL rom_off=0 data=41 =5\n",
       "3: unused_key: key '' is not used by LITERAL and is ignored"},
      {"COPYX rom_off=0 d=2 disk_off=0 len=4\n",
       "3: keyword_suffix: keyword token 'COPYX' is read as 'COPY'; the rest, 'X', is ignored"},
      {"RLE2 rom_off=0 byte=1 len=1\n",
       "3: keyword_suffix: keyword token 'RLE2' is read as 'RLE'; the rest, '2', is ignored"},
      {"RLE rom_off=0 byte=1 len=1\nDISK_SHA256: 3 " + std::string(64, 'a') + "\n",
       "4: keyword_suffix: keyword token 'DISK_SHA256:' is read as 'DISK_SHA256'; the rest, "
       "':', is ignored"},
      {"RLE rom_off=0 byte=1 len=1\n" + std::string(rom_digest),
       "4: repeated_digest: a second ROM_SHA256 line; it replaces the one on line 1"},
      {"RLE rom_off=0 byte=1 len=1\n" + std::string(disk2_digest),
       "4: repeated_digest: a second DISK_SHA256 line for disk 2; it replaces the one on line 2"},
      {"RLE rom_off=0 byte=1 len=1\nDISK_SHA256 3 ABC\n",
       "4: bad_digest: DISK_SHA256 digest for disk 3 'ABC' can never match: a digest is 64 "
       "lowercase hexadecimal characters"},
      {"RLE rom_off=0 byte=0x1ff len=1\n",
       "3: rle_byte: RLE byte 511 is outside 0 to 255; only its low eight bits (0xff) count"},
      {"RLE rom_off=0 byte=-1 len=1\n",
       "3: rle_byte: RLE byte -1 is outside 0 to 255; only its low eight bits (0xff) count"},
      {"RLE rom_off=2 byte=1 len=2\nLITERAL rom_off=0 data=0102\nRLE rom_off=2 byte=3 len=3\n",
       "3: hidden_record: RLE record is overwritten completely by later records; it changes "
       "nothing"},
      {"COPY rom_off=0 d=5 disk_off=0 len=1\nCOPY rom_off=1 d=5 disk_off=0 len=1\n",
       "3: unlisted_disk: disk 5 is read by 2 COPY records but has no DISK_SHA256 line; it "
       "cannot be verified"},
      {"ROM_SHA256 " + std::string(64, 'a') + " # the image\nRLE rom_off=0 byte=1 len=1\n",
       {"3: repeated_digest: a second ROM_SHA256 line; it replaces the one on line 1",
        "3: ignored_tokens: 3 tokens after the ROM_SHA256 digest are ignored"}},
  };
  for (const LintRow& row : rows) {
    EXPECT_EQ(warnings_of(std::string(rom_digest) + disk2_digest + row.body), row.warnings)
        << row.body;
  }
}

TEST(CheckLints, CleanRecipesGiveNoWarning) {
  // In the second recipe byte 7 of the first record still shows, as the later one ends at byte 6.
  // The third uses byte=255, the largest value in range, and an empty LITERAL.
  const std::string clean[] = {
      // Zero-length records write nothing but set the size; they are never "hidden".
      "RLE rom_off=0 byte=1 len=8\nRLE rom_off=4 byte=0 len=0\n",
      // Partly overwritten records still change something.
      "RLE rom_off=0 byte=1 len=8\nRLE rom_off=0 byte=2 len=7\n",
      "COPY rom_off=0 d=2 disk_off=0 len=4\nLITERAL rom_off=4 data=\nRLE rom_off=4 byte=255 "
      "len=1\n",
  };
  for (const std::string& body : clean) {
    EXPECT_EQ(warnings_of(std::string(rom_digest) + disk2_digest + body),
              std::vector<std::string>{})
        << body;
  }
}

TEST(CheckLints, MissingImageDigestConcernsTheWholeRecipe) {
  EXPECT_EQ(warnings_of("RLE rom_off=0 byte=1 len=1\nRLE rom_off=2 byte=1 len=1 x=1\n"),
            (std::vector<std::string>{
                "2: unused_key: key 'x' is not used by RLE and is ignored",
                "0: no_image_digest: no ROM_SHA256 line; the rebuilt image cannot be verified"}));
}

TEST(CheckLints, ObserverChangesNothingTheReaderReturns) {
  // Lines that give the observer something to note: a keyword suffix, a repeated len, an unused
  // key and data given twice.
  const std::string text = std::string(rom_digest) +
                           "COPYX rom_off=1 d=2 disk_off=3 len=4 len=5 extra=6\n"
                           "LITERAL rom_off=9 data=00 data=aabb\n";
  LintObserver observer;
  const Recipe watched = parse_vok_text(text, "r.vok", &observer);
  const Recipe plain = parse_vok_text(text, "r.vok");
  // Must stop the test on a mismatch, because the loop below indexes both lists by the size of
  // one.
  ASSERT_EQ(watched.records.size(), plain.records.size());
  for (std::size_t i = 0; i < plain.records.size(); ++i) {
    const Record& a = watched.records[i];
    const Record& b = plain.records[i];
    EXPECT_EQ(a.rom_off, b.rom_off);
    EXPECT_EQ(a.len, b.len);
    EXPECT_EQ(a.disk_off, b.disk_off);
  }
  // The last data key counts: aabb is two bytes, where the first, 00, would give a length of 1.
  EXPECT_EQ(plain.records[1].len, 2);
}

struct HiddenRow {
  const char* name;
  std::vector<Record> records;
  // Indices into records, in ascending order, as hidden_records returns them.
  std::vector<std::size_t> hidden;
};

TEST(HiddenRecords, FindsRecordsThatLaterOnesCoverWhole) {
  // Record::rle takes the image offset, the byte and the length. In the row with a gap, the later
  // records write bytes 0 to 3 and 5 to 8, so byte 4 of the first still shows. In the chain the
  // last record covers 0 to 3 and with that all three before it.
  const HiddenRow rows[] = {
      {"covered by one", {Record::rle(2, 0, 2), Record::rle(0, 0, 8)}, {0}},
      {"covered by two that touch",
       {Record::rle(2, 0, 6), Record::rle(0, 0, 4), Record::rle(4, 0, 4)},
       {0}},
      {"a gap of one byte", {Record::rle(0, 0, 9), Record::rle(0, 0, 4), Record::rle(5, 0, 4)}, {}},
      {"earlier records never hide later ones", {Record::rle(0, 0, 8), Record::rle(2, 0, 2)}, {}},
      {"the same range twice", {Record::rle(3, 0, 5), Record::rle(3, 0, 5)}, {0}},
      {"zero length is not hidden", {Record::rle(3, 0, 0), Record::rle(0, 0, 8)}, {}},
      {"negative length is skipped", {Record::rle(3, 0, -1), Record::rle(0, 0, 8)}, {}},
      {"a chain",
       {Record::rle(0, 0, 2), Record::rle(1, 0, 2), Record::rle(0, 0, 4), Record::rle(0, 0, 4)},
       {0, 1, 2}},
  };
  for (const HiddenRow& row : rows) {
    EXPECT_EQ(hidden_records(row.records), row.hidden) << row.name;
  }
}

// The records that own no byte of the image, found by painting it from the last record back:
// what hidden_records must give, byte by byte.
std::vector<std::size_t> hidden_by_painting(const std::vector<Record>& records) {
  // Must reach past the last byte of any record given. The random test keeps offsets to at most
  // 200 and lengths to at most 8, so the highest byte painted is 207. Offsets must not be
  // negative, as they are used as indices.
  std::vector<bool> painted(256, false);
  std::vector<std::size_t> hidden;
  // The decrement sits in the condition, so the unsigned index runs from the last record down to 0
  // and an empty list is never entered.
  for (std::size_t i = records.size(); i-- > 0;) {
    const Record& record = records[i];
    // Such a record writes nothing, so it neither paints nor counts as hidden.
    if (record.len <= 0) continue;
    bool shows = false;
    for (std::int64_t at = record.rom_off; at < record.rom_off + record.len; ++at) {
      const auto byte = static_cast<std::size_t>(at);
      // Has to look before the next line paints the byte. A byte that is still unpainted is
      // written by no later record, so this one shows there.
      shows = shows || !painted[byte];
      painted[byte] = true;
    }
    // The walk goes backwards, so inserting at the front leaves the indices ascending.
    if (!shows) hidden.insert(hidden.begin(), i);
  }
  return hidden;
}

// Records in image order (as vok make writes them), in the reverse order, in sections each in
// image order, and in any order, touching, overlapping and leaving gaps: the sweep finds
// what painting finds.
TEST(HiddenRecords, AgreeWithPaintingTheImage) {
  // A fixed seed gives the same records on each run, so the round number in a failure is enough to
  // find them again.
  std::mt19937 random(7);
  const auto below = [&](int limit) { return static_cast<std::int64_t>(random() % limit); };
  for (int round = 0; round < 2000; ++round) {
    // 0 is image order, 1 the reverse, 2 sections and 3 any order, with 500 rounds of each.
    const int order = round % 4;
    std::vector<Record> records;
    std::int64_t at = below(8);
    for (int i = 0, count = 1 + static_cast<int>(below(40)); i < count; ++i) {
      if (order == 3 || (order == 2 && below(8) == 0)) at = below(200);  // a new section
      // Lengths run from 0 to 8, so records that write nothing are mixed in.
      const std::int64_t len = below(9);
      records.push_back(Record::rle(at, 0, len));
      // The next record starts between two bytes before this one's end and two bytes after it,
      // held within 0 to 200. For at 10 and len 4 that is 12 to 16: an overlap, a touch at 14, or
      // a gap.
      at = std::max<std::int64_t>(0, std::min<std::int64_t>(200, at + len + below(5) - 2));
    }
    if (order == 1) std::reverse(records.begin(), records.end());
    ASSERT_EQ(hidden_records(records), hidden_by_painting(records)) << "round " << round;
  }
}

TEST(HiddenRecords, AMillionRecordsInOneSweep) {
  // Half a million short records, then half a million that cover them, each touching its
  // neighbours in an order that makes the covered set merge from both sides. A quadratic
  // sweep would not end in the test's time.
  std::vector<Record> records;
  constexpr std::int64_t half = 500'000;
  // Record i writes bytes 8i+2 to 8i+5, inside the cell of eight bytes that one later record
  // covers.
  for (std::int64_t i = 0; i < half; ++i) records.push_back(Record::rle(8 * i + 2, 0, 4));
  for (std::int64_t i = 0; i < half; ++i) {
    // Even i count cells up from 0 and odd i count down from the top: 0, 499999, 1, 499998 and so
    // on, meeting in the middle. Each cell comes up exactly once. Read from the last record back,
    // the covered range starts in the middle and grows at both ends.
    const std::int64_t cell = i % 2 == 0 ? i / 2 : half - 1 - i / 2;
    records.push_back(Record::rle(8 * cell, 0, 8));
  }
  const std::vector<std::size_t> hidden = hidden_records(records);
  // Half a million ascending indices that start at 0 and end at 499999 can be nothing but the
  // short records, each once.
  ASSERT_EQ(hidden.size(), static_cast<std::size_t>(half));
  EXPECT_EQ(hidden.front(), 0u);
  EXPECT_EQ(hidden.back(), static_cast<std::size_t>(half - 1));
}

// A recipe with a warning on every line keeps the first 100 of each kind whole, in line
// order, and only counts the rest, whichever source (the reader or the lints) finds them.
TEST(Lint, AtMostAHundredWarningsOfEachKindAreKeptTheRestCounted) {
  std::string text = "VOKv1\n";
  for (int i = 0; i < 250; ++i) text += "RLE rom_off=0 byte=1 len=1 x=1\n";  // unused_key
  for (int i = 0; i < 120; ++i) text += "RLE rom_off=1 byte=300 len=1\n";    // rle_byte
  text += "RLE rom_off=2 byte=1 len=1 len=2\n";                              // repeated_key
  LintObserver observer;
  const Recipe recipe = parse_vok_text(text, "r.vok", &observer);
  DiagnosticList warnings = observer.take_warnings();
  recipe_lints(recipe, summarize(recipe), observer, warnings);
  sort_by_line(warnings.kept());
  std::map<std::string, std::vector<std::uint64_t>> lines_by_code;
  for (const Diagnostic& w : warnings.kept()) lines_by_code[w.code].push_back(w.line);
  ASSERT_EQ(lines_by_code["unused_key"].size(), 100u);
  EXPECT_EQ(lines_by_code["unused_key"].front(), 2u);
  EXPECT_EQ(lines_by_code["unused_key"].back(), 101u);
  ASSERT_EQ(lines_by_code["rle_byte"].size(), 100u);
  EXPECT_EQ(lines_by_code["rle_byte"].front(), 252u);
  EXPECT_EQ(lines_by_code["repeated_key"].size(), 1u);
  std::map<std::string, std::uint64_t> omitted;
  for (const OmittedDiagnostics& o : warnings.omitted()) omitted[o.code] = o.count;
  // Of 250 and 120 findings 100 each are kept, leaving 150 and 20. Hidden are 249 of the records
  // at offset 0 and 119 of those at offset 1, as the last of each still shows: 368 in all, less
  // the 100 kept, gives 268. Kinds that stay under the limit must not appear here at all.
  EXPECT_EQ(omitted, (std::map<std::string, std::uint64_t>{
                         {"unused_key", 150}, {"rle_byte", 20}, {"hidden_record", 268}}));
}

}  // namespace
}  // namespace vok
