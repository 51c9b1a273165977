// vok check's report on a recipe read in pieces side by side (TextSharing): the same JSON
// document as a reading in one piece gives, warnings, counts, errors and all.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/report_json.h"
#include "common/byte_buffer.h"
#include "common/rows.h"
#include "recipe/reader.h"

namespace vok {
namespace {

using testing_support::for_each_row;

// The report of `vok check r.vok` (no disks) on `text`, as its JSON document.
std::string report_of(const std::string& text, const TextSharing& sharing) {
  CheckReport report;
  report.recipe_path = "r.vok";
  CheckOptions options;
  options.recipe_path = "r.vok";
  // A recipe that cannot be read leaves the optional empty. The report then holds just what the
  // reader put in it, and that is still turned into JSON and compared.
  const std::optional<ReadRecipe> read = read_recipe_into(
      std::make_shared<const ByteBuffer>(ByteBuffer::copy_of(text)), report, sharing);
  if (read) verify_into(*read, nullptr, nullptr, options, report);
  return report_json(report);
}

// The lines line(0) to line(count - 1), one after the other.
std::string lines(int count, const std::function<std::string(int)>& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line(i);
  return text;
}

struct Row {
  const char* name;
  // A std::string and not a C string, since the binary row has NUL bytes inside its text and is
  // built with an explicit length.
  std::string text;
};

TEST(CheckOnThreads, GivesTheReportOfAReadingInOnePiece) {
  const std::string digest(64, 'a');
  const std::vector<Row> rows = {
      {"warnings of every kind the reader gives, in every piece",
       "VOKv1\nDISK_SHA256 1 " + digest + "\nCOPYX rom_off=0 d=1 disk_off=0 len=4\n" +
           "RLE rom_off=4 byte=1 len=4 lenght=9\nRLE rom_off=8 byte=2 byte=3 len=4\n" +
           "ROM_SHA256: " + digest + " more\nDISK_SHA256 1 " + std::string(64, 'b') +
           "\nROM_SHA256 " + digest + "\nLITERAL rom_off=12 data=00 data=01\n"},
      {"more warnings of a kind than are kept whole",
       "VOKv1\n" + lines(250,
                         [](int i) {
                           // Each i adds one line with an unused key and one with a byte out of
                           // range, so the text holds 250 findings of each of the two kinds,
                           // interleaved. The limit on kept warnings is therefore passed in the
                           // middle of the text, where the counts of several pieces have to be
                           // joined.
                           return "RLE rom_off=" + std::to_string(i) +
                                  " byte=1 len=1 x=1\nRLE rom_off=" + std::to_string(i) +
                                  " byte=300 len=1\n";
                         })},
      {"hidden records and disks read without a digest",
       "RLE rom_off=2 byte=0 len=2\nCOPY rom_off=0 d=3 disk_off=0 len=8\n"
       "COPY rom_off=8 d=2 disk_off=0 len=8\nRLE rom_off=9 byte=0 len=2\n"},
      {"unreadable lines, more than are read on after",
       lines(30,
             [](int i) {
               // A good line comes before each of the 30 bad ones, so unreadable lines fall in
               // many pieces and the point where reading on stops must not depend on the cuts.
               return "RLE rom_off=" + std::to_string(i) + " byte=1 len=1\nbogus " +
                      std::to_string(i) + "\n";
             })},
      {"a few unreadable lines far apart",
       "VOKv1\nRLE rom_off=0 byte=1 len=1\nCOPY rom_off=0\n" +
           lines(40, [](int i) { return "RLE rom_off=" + std::to_string(i) + " byte=1 len=1\n"; }) +
           "DISK_SHA256 x " + digest + "\nRLE rom_off=0 byte=1 len=1"},
      {"a byte-order mark before an unreadable first line",
       "\xef\xbb\xbfVOKv1\nRLE rom_off=0 byte=1 len=1\nRLE rom_off=1 byte=1 len=1\n"},
      {"binary data", std::string("\x7f"
                                  "ELF\x02\x01\x01\0\0\0\nRLE\0\x01\n\xff\xfe\n",
                                  21)},
      {"records that apply-vok rejects",
       "RLE rom_off=-1 byte=1 len=1\nCOPY rom_off=0 d=9 disk_off=0 len=1\n"
       "RLE rom_off=0x7fffffffffffffff byte=1 len=2\n"},
      {"CR LF line ends and no last line feed",
       "VOKv1\r\nRLE rom_off=0 byte=1 len=1 x=1\r\nRLE rom_off=1 byte=1 len=1\r\nbad\r\n"
       "RLE rom_off=2 byte=1 len=1"},
  };
  for_each_row(rows, [](const Row& row) {
    // Default sharing gives the reference report. It is made once for a row, and all the piece
    // sizes and thread counts below are held against it.
    const std::string whole = report_of(row.text, {});
    // Piece sizes from one byte, far shorter than a line, up to half the text, which leaves just
    // two or three pieces. With half the text and eight threads there are more threads than
    // pieces.
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{7}, std::size_t{40}, std::size_t{300}, row.text.size() / 2}) {
      for (const int threads : {2, 3, 8}) {
        // The two reports alone do not tell which combination went wrong, so the trace names it.
        SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes, " + std::to_string(threads) +
                     " threads");
        // The documents are compared as whole strings, so a changed order, line number or omitted
        // count fails as much as a missing warning.
        EXPECT_EQ(report_of(row.text, {threads, size}), whole);
      }
    }
  });
}

}  // namespace
}  // namespace vok
