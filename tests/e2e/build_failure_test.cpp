// Runs of the built tool that end before an image is written: the two checks of the build
// (no records, size 0), missing inputs, and recipes the build cannot accept.

#include <string>
#include <vector>

#include "common/sanitizers.h"
#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

// Runs apply-vok on small recipes and compares its exit status, its output streams and the files
// in the test directory with what a stopped build should leave. SetUp writes the disks first, so
// an input is missing or unreadable only where a test arranges it. Tests that compare listing()
// take it once their own inputs are written, so a difference after the run comes from the tool.
// The expected statuses are 1 for the two build checks, 65 for a rejected recipe, 66 for an
// unreadable input and 71 for an image too large to hold; one run succeeds, to mark where
// rejection ends.
class EndToEndBuildFailure : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    write_disks();
  }

  // Runs `recipe` as r.vok with -v and an output under a missing directory, and checks that
  // nothing at all was created.
  RunResult run_recipe(const std::string& recipe) {
    write("r.vok", recipe);
    // Taken after r.vok is written, so the recipe is in both lists and cannot hide or cause a
    // difference.
    const std::set<std::string> before = listing();
    // Since out/sub is missing, creating the output's directories before the recipe is accepted
    // would show in the listing, even if no image followed. Status and streams are left for the
    // caller to check.
    RunResult result = run(command("r.vok", {"-v", "-o", "out/sub/x.rom"}));
    EXPECT_EQ(listing(), before) << "no directory and no file may be created";
    return result;
  }
};

// Digest lines are not records, so the third recipe counts as having nothing to build. Its "abc"
// digests draw no complaint, even with --strict, because the record check ends the run first. This
// message goes to standard output, while the size check reports on standard error.
TEST_F(EndToEndBuildFailure, ARecipeWithoutRecordsStopsBeforeAnyDiskIsOpened) {
  const char* recipes[] = {
      "",
      "VOKv1\n# only a comment\n\n",
      ("VOKv1\nROM_SHA256 abc\nDISK_SHA256 1 abc\nDISK_SHA256 2 " /* right digest of d2 */
       "36db1adc807ac50e4c85bd86a174b4aa260154e4f172a3659698945d7b16d084\n"),
  };
  for (const char* recipe : recipes) {
    SCOPED_TRACE(recipe);
    write("r.vok", recipe);
    const std::set<std::string> before = listing();
    // Disk paths that exist nowhere: opening any of them would fail with status 66.
    std::vector<std::string> args{"r.vok"};
    for (int n = 1; n <= 8; ++n) args.push_back(numbered("nowhere", n, ".dsk"));
    args.insert(args.end(), {"-v", "--strict", "-o", "out/x.rom"});
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "ERROR: No records found in VOK; nothing to build.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(listing(), before);
  }
}

// The image size is the greatest end of any record, and here each one ends at 0 + 0 = 0. With
// three records present, the check for an empty recipe passes and the size check is the one that
// stops the run.
TEST_F(EndToEndBuildFailure, AnImageOfSizeZeroIsRefusedOnStandardError) {
  const RunResult result = run_recipe(
      "RLE rom_off=0 byte=1 len=0\n"
      "LITERAL rom_off=0 data=\n"
      "COPY rom_off=0 d=1 disk_off=0 len=0\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "") << "no trace line: the image is never assembled";
  EXPECT_EQ(result.err, "ERROR: Computed ROM size is 0; invalid VOK?\n");
}

// Disks 1 and 2 load and disk 3 is the first that fails, so gone4.dsk must not be mentioned. The
// DISK_SHA256 line gives the tool a report to print for disk 1, which shows that loading all disks
// comes before reporting on any.
TEST_F(EndToEndBuildFailure, TheFirstUnreadableDiskEndsTheRunAndLaterOnesAreNotNeeded) {
  write("r.vok", "DISK_SHA256 1 " + std::string(disk1_sha) + "\n" + basic_recipe());
  const std::set<std::string> before = listing();
  const RunResult result = run({"r.vok", "d1.dsk", "d2.dsk", "gone3.dsk", "gone4.dsk", "gone5.dsk",
                                "gone6.dsk", "gone7.dsk", "gone8.dsk"});
  EXPECT_EQ(result.status, 66);
  EXPECT_EQ(result.out, "") << "disks are loaded before any report line";
  ASSERT_EQ(lines_of(result.err).size(), 1u) << result.err;
  EXPECT_TRUE(result.err.starts_with("apply-vok: ")) << result.err;
  EXPECT_NE(result.err.find("'gone3.dsk'"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("gone4"), std::string::npos) << result.err;
  EXPECT_EQ(listing(), before);
}

TEST_F(EndToEndBuildFailure, AnInputThatIsADirectoryCannotBeRead) {
  fs::create_directory(path("dir.in"));
  write("r.vok", basic_recipe());
  const std::set<std::string> before = listing();
  // The directory stands in for the recipe in the first row and for disk 2 in the second; both
  // count as unreadable input, status 66, and not as a bad recipe.
  const std::vector<std::string> rows[] = {
      {"dir.in", "d1.dsk", "d2.dsk", "d3.dsk", "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk", "d8.dsk"},
      {"r.vok", "d1.dsk", "dir.in", "d3.dsk", "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk", "d8.dsk"},
  };
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 66);
    EXPECT_EQ(result.out, "");
    ASSERT_EQ(lines_of(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("'dir.in'"), std::string::npos) << result.err;
    EXPECT_EQ(listing(), before);
  }
}

// A failure that nothing catches still comes after every line printed before it, also when
// both streams go to one pipe.
TEST_F(EndToEndBuildFailure, TheDiagnosticFollowsTheLinesPrintedBeforeIt) {
  const std::pair<std::string, std::string> rows[] = {
      // {recipe, standard output before the diagnostic}
      {"LITERAL rom_off=0 data=aa\nRLE rom_off=1 byte=0 len=1\n"
       "COPY rom_off=0 d=9 disk_off=0 len=1\n",
       "LITERAL@0x000000 len=0x1\nRLE    @0x000001 byte=0x00 len=0x1\n"},
      {"DISK_SHA256 1 " + std::string(disk1_sha) + "\nDISK_SHA256 9 abc\n" + basic_recipe(),
       "Disk 1 SHA256 | expected: " + std::string(disk1_sha) +
           "\n                 actual  : " + disk1_sha + "\n"},
  };
  for (const auto& [recipe, printed] : rows) {
    SCOPED_TRACE(recipe);
    write("r.vok", recipe);
    RunOptions merged;
    // Standard output to a pipe is normally buffered in full, while standard error is not. Unless
    // the tool flushes its printed lines before the diagnostic, the diagnostic would arrive first
    // in the shared pipe.
    merged.merge_streams = true;
    const RunResult result = run(command("r.vok", {"-v", "-o", "out.rom"}), merged);
    EXPECT_EQ(result.status, 65);
    // Has to be an ASSERT: substr below throws if the output is shorter than the expected prefix.
    ASSERT_TRUE(result.out.starts_with(printed)) << result.out;
    const std::string rest = result.out.substr(printed.size());
    EXPECT_EQ(lines_of(rest).size(), 1u) << rest;
    EXPECT_TRUE(rest.starts_with("apply-vok: ")) << rest;
    EXPECT_FALSE(exists("out.rom"));
  }
}

// One recipe that must fail, with the text expected on each stream. When err_contains begins with
// "apply-vok: " it is compared as the whole diagnostic, newline included; otherwise it is only
// searched for, mostly as the file and line prefix.
struct RejectedRow {
  const char* name;
  std::string recipe;
  int status;
  std::string out;           // standard output, exactly: trace lines of earlier records
  std::string err_contains;  // a piece of the one diagnostic line, or the whole of it
};

TEST_F(EndToEndBuildFailure, RecipesTheBuildRejectsLeaveNothingBehind) {
  // Disks hold 16 bytes, so disk_off=10 len=7 ends at 17, one too far. The negative values are
  // picked so that the sum alone looks harmless: rom_off=-1 len=2 ends at 1, and rom_off=8 len=-4
  // ends at 4, so each field needs its own check. 0x7fffffffffffffff is the largest signed 64-bit
  // value, and adding a length to it overflows. Blank space around an unknown line is trimmed, but
  // the two spaces inside "HELLO  world" stay.
  const RejectedRow rows[] = {
      {"unknown line", "VOKv1\n# note\n  HELLO  world \t\n", 65, "",
       "apply-vok: r.vok:3: Unknown line: HELLO  world\n"},
      {"unknown line after records", basic_recipe() + "copy rom_off=0\n", 65, "",
       "apply-vok: r.vok:5: Unknown line: copy rom_off=0\n"},
      {"COPY from disk 0", "LITERAL rom_off=0 data=aa\nCOPY rom_off=1 d=0 disk_off=0 len=1\n", 65,
       "LITERAL@0x000000 len=0x1\n", "r.vok:2:"},
      {"COPY from disk 9",
       "RLE rom_off=0 byte=7 len=2\nLITERAL rom_off=2 data=\n"
       "COPY rom_off=2 d=9 disk_off=0 len=1\n",
       65, "RLE    @0x000000 byte=0x07 len=0x2\nLITERAL@0x000002 len=0x0\n", "r.vok:3:"},
      {"COPY from disk -1", "COPY rom_off=0 d=-1 disk_off=0 len=1\n", 65, "", "r.vok:1:"},
      {"COPY one byte past the disk's end", "COPY rom_off=0 d=3 disk_off=10 len=7\n", 65, "",
       "r.vok:1:"},
      {"COPY starting at the disk's end", "COPY rom_off=0 d=3 disk_off=16 len=1\n", 65, "",
       "r.vok:1:"},
      {"COPY starting far past the disk's end",
       "LITERAL rom_off=0 data=01\nCOPY rom_off=0 d=3 disk_off=0x7fffffffffffffff len=1\n", 65,
       "LITERAL@0x000000 len=0x1\n", "r.vok:2:"},
      {"negative rom_off", "LITERAL rom_off=0 data=aa\nRLE rom_off=-1 byte=0 len=2\n", 65, "",
       "r.vok:2:"},
      {"negative disk_off", "COPY rom_off=0 d=1 disk_off=-1 len=1\n", 65, "", "r.vok:1:"},
      {"negative len", "COPY rom_off=4 d=1 disk_off=0 len=-1\n", 65, "", "r.vok:1:"},
      {"negative RLE len", "RLE rom_off=8 byte=0 len=-4\n", 65, "", "r.vok:1:"},
      {"negative LITERAL rom_off", "LITERAL rom_off=-2 data=aabb\n", 65, "", "r.vok:1:"},
      {"offset and length overflow 64 bits", "RLE rom_off=0x7fffffffffffffff byte=0 len=2\n", 65,
       "", "r.vok:1:"},
      {"number past 64 bits", "RLE rom_off=0x10000000000000000 byte=0 len=1\n", 65, "", "r.vok:1:"},
      {"image too large to hold", "RLE rom_off=0x7fffffffffff byte=0 len=1\n", 71, "", ""},
      {"image too large, empty LITERAL", "LITERAL rom_off=0x7fffffffffff data=\n", 71, "", ""},
  };
  for (const RejectedRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult result = run_recipe(row.recipe);
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.out, row.out);
    ASSERT_EQ(lines_of(result.err).size(), 1u) << result.err;
    EXPECT_TRUE(result.err.starts_with("apply-vok: ")) << result.err;
    // A full diagnostic is recognised by its prefix, so a new row that starts this way must give
    // the exact line.
    if (row.err_contains.starts_with("apply-vok: ")) {
      EXPECT_EQ(result.err, row.err_contains);
    } else {
      EXPECT_NE(result.err.find(row.err_contains), std::string::npos) << result.err;
    }
  }
}

// The bounds check must let a zero length through although disk_off=1000 is far past the 16-byte
// disk. The record still sets the image size, 3 + 0 = 3, and the bytes no record writes are zero.
// The trace shows 1000 as 0x3e8.
TEST_F(EndToEndBuildFailure, AZeroLengthCopyFarPastItsDiskReadsNothingAndBuilds) {
  write("r.vok", "COPY rom_off=3 d=1 disk_off=1000 len=0\n");
  const RunResult result = run(command("r.vok", {"-v", "-o", "out.rom"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read("out.rom"), std::string(3, '\0'));
  EXPECT_NE(result.out.find("COPY   @0x000003 <= disk1@0x0003e8 len=0x0\n"), std::string::npos)
      << result.out;
}

// A recipe the build rejects gets that rejection whatever the machine's memory: with an
// image too large to allocate, apply-vok reports the record assembly would stop on (after
// the trace lines of the records before it), as vok check does; only a recipe without such
// a record is out of memory (71) in apply-vok, which holds the image whole. vok builds it a
// stretch at a time (see ImageOfAnySizeInBoundedMemory).
TEST_F(EndToEndBuildFailure, ARejectedRecipeIsRejectedAlsoWhereItsImageCannotBeHad) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  const std::string huge = "34359738368";  // 32 GiB, past the address space allowed below
  struct Row {
    const char* name;
    std::string records;
    int status;
    std::string apply_out;  // apply-vok's trace lines (-v)
    std::string message;    // the diagnostic's reason, in both programs
  };
  const Row rows[] = {
      {"a COPY past its disk's end",
       "RLE rom_off=0 byte=1 len=4\nCOPY rom_off=0 d=1 disk_off=0 len=" + huge + "\n", 65,
       "RLE    @0x000000 byte=0x01 len=0x4\n",
       "COPY: source range runs past the end of disk 1: disk_off 0 + len " + huge +
           " > disk size 16 bytes"},
      {"a COPY from disk 9", "COPY rom_off=" + huge + " d=9 disk_off=0 len=1\n", 65, "",
       "COPY: disk number 9 is outside 1 to 8"},
      {"nothing wrong but the size", "RLE rom_off=0 byte=1 len=" + huge + "\n", 71, "", ""},
  };
  RunOptions limited;
  limited.limits = {{RLIMIT_AS, rlim_t{1} << 30}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write("r.vok", "VOKv1\n" + row.records);
    const RunResult applied = run_tool(command("r.vok", {"-v", "-o", "out.rom"}), dir_, limited);
    EXPECT_EQ(applied.status, row.status) << applied.err;
    EXPECT_EQ(applied.out, row.apply_out);
    EXPECT_NE(applied.err.find(row.message), std::string::npos) << applied.err;
    EXPECT_FALSE(exists("out.rom"));
    if (row.status == 71) continue;  // out of memory
    std::vector<std::string> check_args{"check", "r.vok"};
    for (int n = 1; n <= 8; ++n) check_args.push_back(numbered("d", n, ".dsk"));
    const RunResult checked = run_vok(check_args, dir_, limited);
    EXPECT_EQ(checked.status, row.status) << checked.err;
    EXPECT_NE(checked.err.find(row.message), std::string::npos) << checked.err;
  }
}

// vok holds a few stretches of the image at a time, never the image: an image larger than
// the address space allowed is checked and written all the same, and right.
TEST_F(EndToEndBuildFailure, ImageOfAnySizeInBoundedMemory) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  write_disks();
  const std::uint64_t size = std::uint64_t{3} << 29;  // 1.5 GiB, against 1 GiB allowed
  const std::string digest =  // of 1.5 GiB of 0x01 but for the last byte, 0x02
      "cddc0dde0fd8b2403e09ae7f755ec5675291e9d77ef074a087661ab401d78b10";
  write("r.vok", "VOKv1\nROM_SHA256 " + digest +
                     "\nRLE rom_off=0 byte=1 len=" + std::to_string(size) +
                     "\nRLE rom_off=" + std::to_string(size - 1) + " byte=2 len=1\n");
  RunOptions limited;
  limited.limits = {{RLIMIT_AS, rlim_t{1} << 30}};
  std::vector<std::string> check_args{"check", "-q", "r.vok"};
  std::vector<std::string> apply_args{"apply", "-q", "--no-sync", "-o", "/dev/null", "r.vok"};
  for (int n = 1; n <= 8; ++n) {
    check_args.push_back(numbered("d", n, ".dsk"));
    apply_args.push_back(numbered("d", n, ".dsk"));
  }
  const RunResult checked = run_vok(check_args, dir_, limited);
  EXPECT_EQ(checked.status, 0) << checked.err;
  const RunResult applied = run_vok(apply_args, dir_, limited);
  EXPECT_EQ(applied.status, 0) << applied.err;
}

}  // namespace
}  // namespace vok::testing_support
