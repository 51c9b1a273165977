// The digest reports of the built tool, what each outcome does to the output file and the
// exit status, and the order of everything a run prints.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

// Each test writes a recipe r.vok beside eight small disks, runs the built tool on it, and
// compares exit status and output text exactly. The expected text is put together from the report
// helpers and message constants below, so a change in the tool's wording or spacing is matched in
// one place. The tests go from a run where all digests match, through disk and image mismatches
// with and without strict mode, to runs that end before an image is built. Rows within a test
// share one directory, so files left by an earlier row are still there unless the test removes or
// rewrites them.
constexpr const char* disk3_sha =
    "816b9e7c25d559c5766755b3bbb36654ad451e080ffa93694a793d6eed41f40a";
// It has the 64 digits of a real digest, so rows using it test a differing value; texts of another
// length, such as "abc", have rows of their own.
const std::string wrong_sha(64, '0');

// Gives a digest that is equal as a number but different as text. The tool compares the text, so
// an upper-case digest counts as a mismatch.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The lambda takes unsigned char because std::toupper is undefined for negative values other
  // than EOF, which a plain char may hold.
  return text;
}

// `expected` is the recipe's text exactly as written, while `actual` is the lower-case digest the
// tool computed, so the two can differ in case alone.
std::string disk_report(int disk, const std::string& expected, const std::string& actual) {
  return numbered("Disk ", disk, " SHA256 | expected: ") + expected +
         "\n                 actual  : " + actual + "\n";
}

std::string rom_report(const std::string& expected, const std::string& actual) {
  return "ROM SHA256     | expected: " + expected + "\n                 actual  : " + actual + "\n";
}

// The trace of `ToolTest::basic_recipe`.
const std::string basic_trace =
    "LITERAL@0x000000 len=0x4\n"
    "COPY   @0x000004 <= disk2@0x000000 len=0x4\n"
    "RLE    @0x000008 byte=0xff len=0x4\n";

// Holds only for runs given "-o out.rom" that build the basic image: three records of 4 bytes each
// make 12.
const std::string wrote = "Wrote out.rom (12 bytes).\n";
const std::string warning = "WARNING: ROM SHA256 mismatch.\n";
const std::string strict_error = "ERROR: ROM SHA256 mismatch (strict mode).\n";
// Comes on standard error after the warning or the strict error, never in place of it.
const std::string deleted = "Output file deleted due to mismatch (--delete-on-mismatch).\n";

class EndToEndDigest : public ToolTest {
 protected:
  // Only the disks are common to the tests; each one writes its own r.vok.
  void SetUp() override {
    ToolTest::SetUp();
    write_disks();
  }
};

// Disk 2 is listed before the records and disk 1 after them, yet both reports precede the trace,
// in the order of the lines and not of the disk numbers. As every digest matches, --strict changes
// nothing and the status is 0.
TEST_F(EndToEndDigest, ASuccessfulRunPrintsDiskReportTraceSummaryThenImageReport) {
  write("r.vok", "DISK_SHA256 2 " + std::string(disk2_sha) + "\n" + basic_recipe() +
                     "DISK_SHA256 1 " + disk1_sha + "\nROM_SHA256 " + basic_image_sha + "\n");
  const RunResult result = run(command("r.vok", {"-v", "-o", "out.rom", "--strict"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, disk_report(2, disk2_sha, disk2_sha) +
                            disk_report(1, disk1_sha, disk1_sha) + basic_trace + wrote +
                            rom_report(basic_image_sha, basic_image_sha));
  EXPECT_EQ(read("out.rom"), basic_image());
}

// Spellings of a number such as 01 and +1 name the same disk. In the third row the later digest
// for disk 1 replaces the wrong one but keeps the first line's place, so disk 1 is reported once,
// before disk 2.
TEST_F(EndToEndDigest, TheDiskReportFollowsTheRecipeAndHashesOnlyListedDisks) {
  const std::string d1 = disk1_sha;
  const std::string d2 = disk2_sha;
  const std::pair<std::string, std::string> rows[] = {
      // {disk digest lines, the disk report}
      {"", ""},
      {"DISK_SHA256 3 " + std::string(disk3_sha) + "\nDISK_SHA256 1 " + d1 + "\n",
       disk_report(3, disk3_sha, disk3_sha) + disk_report(1, d1, d1)},
      {"DISK_SHA256 01 " + wrong_sha + "\nDISK_SHA256 2 " + d2 + "\nDISK_SHA256 +1 " + d1 + "\n",
       disk_report(1, d1, d1) + disk_report(2, d2, d2)},
      {"DISK_SHA256 2 " + d2 + "\nDISK_SHA256 1 " + upper(d1) + "\nDISK_SHA256 3 abc\n",
       disk_report(2, d2, d2) + disk_report(1, upper(d1), d1) + disk_report(3, "abc", disk3_sha)},
  };
  for (const auto& [lines, report] : rows) {
    SCOPED_TRACE(lines);
    write("r.vok", lines + basic_recipe());
    const RunResult result = run(command("r.vok", {"-o", "out.rom"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "") << "a disk mismatch outside strict mode has no message";
    // These recipes have no ROM_SHA256 line, so the image report shows a placeholder as expected
    // and still gives the computed digest.
    EXPECT_EQ(result.out, report + wrote + rom_report("(not in file)", basic_image_sha));
    EXPECT_EQ(read("out.rom"), basic_image());
  }
}

struct ImageCheckRow {
  const char* name;
  // Holds the digest alone; the test adds the ROM_SHA256 keyword, and leaves the whole line out
  // when this is empty.
  std::string rom_line;  // the image digest line of the recipe, or none
  std::vector<std::string> flags;
  std::string err;
  // Independent of `status`: --delete-on-mismatch alone removes the file and exits 0, while
  // --strict alone keeps it and exits 3.
  bool file_stays;
  int status;
};

TEST_F(EndToEndDigest, ImageDigestOutcomes) {
  const std::string right = basic_image_sha;
  const std::string strict = "--strict";
  const std::string remove = "--delete-on-mismatch";
  // The wiring: the flags and the recipe's digest line reach the check, its lines land on the
  // right stream, its status ends the process. The cases are CheckImageDigest.OutcomeTable's.
  const ImageCheckRow rows[] = {
      {"absent, strict, delete", "", {strict, remove}, "", true, 0},
      {"matching, strict, delete", right, {strict, remove}, "", true, 0},
      {"different, warn, delete", wrong_sha, {remove}, warning + deleted, false, 0},
      {"different, strict", wrong_sha, {strict}, strict_error, true, 3},
      {"different, strict, delete", wrong_sha, {strict, remove}, strict_error + deleted, false, 3},
      {"right digest in capitals: the recipe's text is kept", upper(right), {}, warning, true, 0},
  };
  for (const ImageCheckRow& row : rows) {
    SCOPED_TRACE(row.name);
    write("r.vok",
          basic_recipe() + (row.rom_line.empty() ? "" : "ROM_SHA256 " + row.rom_line + "\n"));
    std::vector<std::string> extra = row.flags;
    extra.insert(extra.end(), {"-o", "out.rom"});
    // Clears the image left by the row before, so that a file found afterwards was made by this
    // run. Removing a file that is not there is no error.
    fs::remove(path("out.rom"));
    const RunResult result = run(command("r.vok", extra));
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, row.err);
    const std::string expected = row.rom_line.empty() ? "(not in file)" : row.rom_line;
    // Standard output is the same whether or not the file is deleted, because the image is written
    // and reported before the mismatch is acted on.
    EXPECT_EQ(result.out, wrote + rom_report(expected, basic_image_sha));
    EXPECT_EQ(exists("out.rom"), row.file_stays);
    if (row.file_stays) {
      EXPECT_EQ(read("out.rom"), basic_image());
    }
  }
}

struct MergedRow {
  const char* name;
  std::string recipe;
  std::vector<std::string> flags;
  // The order of the parts is what is tested. Were standard output left in its buffer, the error
  // lines would arrive ahead of the report.
  std::string merged;  // standard output and standard error as one stream
  int status;
};

// With both streams on one pipe, every line still comes in the order in which it was issued.
TEST_F(EndToEndDigest, StandardOutputIsFlushedBeforeStandardError) {
  const std::string disk1 = "DISK_SHA256 1 " + std::string(disk1_sha) + "\n";
  const std::string wrong_rom = "ROM_SHA256 " + wrong_sha + "\n";
  const std::string report = disk_report(1, disk1_sha, disk1_sha) + basic_trace + wrote +
                             rom_report(wrong_sha, basic_image_sha);
  // The last two rows end before any record is applied, so despite -v they show neither the trace
  // nor the "Wrote" line.
  const MergedRow rows[] = {
      {"image mismatch, strict",
       disk1 + basic_recipe() + wrong_rom,
       {"--strict"},
       report + strict_error,
       3},
      {"image mismatch, strict, delete",
       disk1 + basic_recipe() + wrong_rom,
       {"--strict", "--delete-on-mismatch"},
       report + strict_error + deleted,
       3},
      {"image mismatch, delete",
       disk1 + basic_recipe() + wrong_rom,
       {"--delete-on-mismatch"},
       report + warning + deleted,
       0},
      {"disk mismatch, strict",
       disk1 + "DISK_SHA256 2 " + wrong_sha + "\n" + basic_recipe(),
       {"--strict"},
       disk_report(1, disk1_sha, disk1_sha) + disk_report(2, wrong_sha, disk2_sha) +
           "ERROR: Disk 2 SHA256 mismatch (strict mode).\n",
       2},
      {"image size 0",
       disk1 + "RLE rom_off=0 byte=0 len=0\n",
       {},
       disk_report(1, disk1_sha, disk1_sha) + "ERROR: Computed ROM size is 0; invalid VOK?\n",
       1},
  };
  for (const MergedRow& row : rows) {
    SCOPED_TRACE(row.name);
    write("r.vok", row.recipe);
    std::vector<std::string> extra = row.flags;
    extra.insert(extra.end(), {"-v", "-o", "out.rom"});
    RunOptions merged;
    // Both streams land in `result.out` and `result.err` stays empty, so one comparison covers
    // them.
    merged.merge_streams = true;
    const RunResult result = run(command("r.vok", extra), merged);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.merged);
  }
}

struct DiskStrictRow {
  const char* name;
  std::string digest_lines;
  // Reports stop with the disk that fails. In the second row disk 3 differs only by its capitals,
  // and the wrong digest listed after it for disk 1 is never reached.
  std::string out;  // the disk report up to the mismatch
  int disk;         // the disk that mismatches
};

TEST_F(EndToEndDigest, ADiskMismatchInStrictModeStopsBeforeTheOutputIsTouched) {
  const DiskStrictRow rows[] = {
      {"wrong digest", "DISK_SHA256 1 " + wrong_sha + "\nDISK_SHA256 2 " + disk2_sha + "\n",
       disk_report(1, wrong_sha, disk1_sha), 1},
      {"right digest in capitals",
       "DISK_SHA256 2 " + std::string(disk2_sha) + "\nDISK_SHA256 3 " + upper(disk3_sha) +
           "\nDISK_SHA256 1 " + wrong_sha + "\n",
       disk_report(2, disk2_sha, disk2_sha) + disk_report(3, upper(disk3_sha), disk3_sha), 3},
      {"digest of another length", "DISK_SHA256 2 " + std::string(disk2_sha) + "0\n",
       disk_report(2, std::string(disk2_sha) + "0", disk2_sha), 2},
  };
  for (const DiskStrictRow& row : rows) {
    SCOPED_TRACE(row.name);
    write("r.vok", row.digest_lines + basic_recipe() + "ROM_SHA256 " + basic_image_sha + "\n");
    const std::string error =
        numbered("ERROR: Disk ", row.disk, " SHA256 mismatch (strict mode).\n");

    // A file already at the output path is left as it was.
    write("out.rom", "earlier content");
    // -v is given although no trace is expected, which shows that the run ends before the records
    // are applied.
    RunResult result = run(command("r.vok", {"--strict", "-v", "-o", "out.rom"}));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, error);
    EXPECT_EQ(read("out.rom"), "earlier content");

    // A missing output directory is not made.
    const std::set<std::string> before = listing();
    // The error text is the same as without --delete-on-mismatch: no image was written, so there
    // is no deletion to announce.
    result = run(command("r.vok", {"--strict", "--delete-on-mismatch", "-o", "new/out.rom"}));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, error);
    // The listing is recursive and includes directories, so even an empty "new/" would make it
    // differ.
    EXPECT_EQ(listing(), before);
  }
}

// --delete-on-mismatch looks at the image digest alone. Both disks mismatch here, one by value and
// one by case, but the image matches and so the file stays.
TEST_F(EndToEndDigest, ADiskMismatchOutsideStrictModeOnlyReports) {
  write("r.vok", "DISK_SHA256 1 " + wrong_sha + "\nDISK_SHA256 2 " + upper(disk2_sha) + "\n" +
                     basic_recipe() + "ROM_SHA256 " + basic_image_sha + "\n");
  const RunResult result = run(command("r.vok", {"--delete-on-mismatch", "-o", "out.rom"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, disk_report(1, wrong_sha, disk1_sha) +
                            disk_report(2, upper(disk2_sha), disk2_sha) + wrote +
                            rom_report(basic_image_sha, basic_image_sha));
  EXPECT_EQ(read("out.rom"), basic_image());
}

// The recipe has two faults, a wrong disk digest and an image of no bytes. Strict mode stops at
// the first with status 2; without it the run goes on to the second and ends with status 1, after
// the same disk report.
TEST_F(EndToEndDigest, ADiskMismatchComesBeforeTheErrorForSizeZero) {
  write("r.vok", "DISK_SHA256 1 " + wrong_sha + "\nLITERAL rom_off=0 data=\n");
  const std::set<std::string> before = listing();
  const std::string report = disk_report(1, wrong_sha, disk1_sha);

  RunResult result = run(command("r.vok", {"--strict", "-o", "out.rom"}));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, report);
  EXPECT_EQ(result.err, "ERROR: Disk 1 SHA256 mismatch (strict mode).\n");

  result = run(command("r.vok", {"-o", "out.rom"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, report);
  EXPECT_EQ(result.err, "ERROR: Computed ROM size is 0; invalid VOK?\n");
  // Neither run left an output file; `before` was taken once r.vok and the disks were in place.
  EXPECT_EQ(listing(), before);
}

TEST_F(EndToEndDigest, ADigestLineForADiskOutsideOneToEightFailsAfterTheLinesBeforeIt) {
  for (const char* disk : {"9", "0", "-3"}) {
    SCOPED_TRACE(disk);
    write("r.vok", "DISK_SHA256 1 " + std::string(disk1_sha) + "\nDISK_SHA256 " + disk + " " +
                       wrong_sha + "\n" + basic_recipe());
    const std::set<std::string> before = listing();
    const RunResult result = run(command("r.vok", {"-o", "out.rom"}));
    EXPECT_EQ(result.status, 65);
    // Disk 1 is hashed and reported before the bad number on the next line ends the run, even
    // outside strict mode.
    EXPECT_EQ(result.out, disk_report(1, disk1_sha, disk1_sha));
    ASSERT_EQ(lines_of(result.err).size(), 1u) << result.err;
    // The message points at the line that named the disk.
    EXPECT_TRUE(result.err.starts_with("apply-vok: r.vok:2: ")) << result.err;
    EXPECT_NE(result.err.find(std::string("disk number ") + (disk[0] == '-' ? "-3" : disk)),
              std::string::npos)
        << result.err;
    EXPECT_EQ(listing(), before);
  }

  // In strict mode a mismatch of the disk listed before it ends the run first.
  write("r.vok",
        "DISK_SHA256 1 " + wrong_sha + "\nDISK_SHA256 9 " + wrong_sha + "\n" + basic_recipe());
  // The recipe also names disk 9, yet the status is 2 and not 65: the lines are handled in turn,
  // and the first failure decides.
  const RunResult result = run(command("r.vok", {"--strict", "-o", "out.rom"}));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, disk_report(1, wrong_sha, disk1_sha));
  EXPECT_EQ(result.err, "ERROR: Disk 1 SHA256 mismatch (strict mode).\n");
}

}  // namespace
}  // namespace vok::testing_support
