// End-to-end tests of `vok apply`: apply-vok's build with safe defaults. Each difference from
// apply-vok is a row: what it prints, its status and what it leaves under the output's name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

// Runs `vok apply` on small recipes and disk files in one directory and compares its exit status,
// both output streams and the file it leaves. The fixture supplies recipes whose digest lines
// match or do not; a test writes the disks, then the recipe, then starts the program with dir_ as
// its directory. The runs of a test share that directory, so a later run must rewrite, remove or
// allow for what an earlier one left. Beyond the table of outcomes, the tests cover swapped disks,
// an image sent to standard output, refusals, agreement with apply-vok and the progress line.
class VokApply : public ToolTest {
 protected:
  // The basic recipe with the digests of disk 2 (line 1) and of the image (line 2).
  static std::string listed_recipe(const std::string& image_sha = basic_image_sha) {
    // Only disk 2 is listed because the basic recipe copies from no other disk, so runs with this
    // recipe print a verdict for disk 2 alone.
    return std::string("DISK_SHA256 2 ") + disk2_sha + "\nROM_SHA256 " + image_sha + "\n" +
           basic_recipe();
  }
  // 64 characters is the length of a SHA-256 digest in hex, so the ROM_SHA256 line stays well
  // formed and the run fails at the comparison, not while the recipe is parsed.
  static std::string wrong_sha() { return std::string(64, '0'); }
};

// The fields down to swap_disk2 set a run up and the last four say what must come of it. For both
// out.rom fields nullopt means that there is no file, which is not the same as an empty file.
struct ApplyRow {
  const char* name;
  std::string recipe;
  std::vector<std::string> options;            // before the recipe and the disks
  std::optional<std::string> existing_output;  // out.rom before the run
  // A value here also changes how standard output is checked: the loop then compares only the
  // fixed start of the disk 2 line.
  std::string swap_disk2;                      // content for d2.dsk, when not empty
  int status;
  std::string out;
  std::string err;
  std::optional<std::string> output;  // out.rom after the run (nullopt: none)
};

TEST_F(VokApply, OutcomesTable) {
  const std::string image = basic_image();
  const std::string wrong = wrong_sha();
  const std::string image_sha = basic_image_sha;
  const std::string wrong_line =
      "image (out.rom): FAILED; expected sha256 " + wrong + ", found " + image_sha + "\n";
  const ApplyRow rows[] = {
      {"built and verified",
       listed_recipe(),
       {},
       std::nullopt,
       "",
       0,
       "disk 2 (d2.dsk): OK\nimage (out.rom): OK\n",
       "",
       image},
      {"quiet when all is well", listed_recipe(), {"-q"}, std::nullopt, "", 0, "", "", image},
      {"no image digest: the digest is shown",
       basic_recipe(),
       {},
       std::nullopt,
       "",
       0,
       "image (out.rom): not listed; sha256 " + image_sha + "\n",
       "",
       image},
      {"a wrong image never takes the output's name",
       listed_recipe(wrong),
       {"-q"},
       std::nullopt,
       "",
       1,
       wrong_line,
       "vok: the image does not match the recipe's ROM_SHA256; 'out.rom' was left as it was "
       "(--allow-mismatch keeps it)\n",
       std::nullopt},
      {"a wrong image leaves the replaced file as it was",
       listed_recipe(wrong),
       {"-q", "-f"},
       "old",
       "",
       1,
       wrong_line,
       "vok: the image does not match the recipe's ROM_SHA256; 'out.rom' was left as it was "
       "(--allow-mismatch keeps it)\n",
       "old"},
      {"--allow-mismatch keeps a wrong image, and the status still says it failed",
       listed_recipe(wrong),
       {"-q", "--allow-mismatch"},
       std::nullopt,
       "",
       1,
       wrong_line,
       "vok: warning: the image does not match the recipe's ROM_SHA256; it was kept as "
       "'out.rom' (--allow-mismatch)\n",
       image},
      {"--allow-mismatch past a wrong disk: an image that matches still ends with 1",
       "DISK_SHA256 2 " + wrong + "\nROM_SHA256 " + image_sha + "\n" + basic_recipe(),
       {"-q", "--allow-mismatch"},
       std::nullopt,
       "",
       1,
       "disk 2 (d2.dsk): FAILED; expected sha256 " + wrong + ", found " + disk2_sha + "\n",
       "vok: warning: a disk does not match the recipe; it was kept as 'out.rom' "
       "(--allow-mismatch)\n",
       image},
      {"a wrong disk stops the run before anything is written",
       listed_recipe(),
       {},
       std::nullopt,
       std::string(16, 'x'),
       1,
       "disk 2 (d2.dsk): FAILED; expected sha256 " + std::string(disk2_sha) +
           ", found 2dfb8cf5b4c2a7a36b9e89bf8ee4a3e8c1d4e1be9f1d0e6b5b1e33c7a6e1e8f0\n",
       "vok: a disk does not match the recipe; nothing was written (--allow-mismatch builds "
       "anyway, and the image may be wrong)\n",
       std::nullopt},
      {"an existing output needs -f",
       listed_recipe(),
       {},
       "old",
       "",
       73,
       "",
       "vok: output 'out.rom' exists; use -f to replace it\n",
       "old"},
      {"-f replaces it", listed_recipe(), {"-q", "-f"}, "old", "", 0, "", "", image},
      {"-v adds apply-vok's trace lines",
       basic_recipe(),
       {"-v", "-q"},
       std::nullopt,
       "",
       0,
       "LITERAL@0x000000 len=0x4\nCOPY   @0x000004 <= disk2@0x000000 len=0x4\n"
       "RLE    @0x000008 byte=0xff len=0x4\n",
       "",
       image},
  };
  for (const ApplyRow& row : rows) {
    SCOPED_TRACE(row.name);
    write_disks();
    if (!row.swap_disk2.empty()) write("d2.dsk", row.swap_disk2);
    write("r.vok", row.recipe);
    std::filesystem::remove(path("out.rom"));
    if (row.existing_output) write("out.rom", *row.existing_output);
    std::vector<std::string> args{"apply", "-o", "out.rom"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    for (const std::string& arg : command("r.vok")) args.push_back(arg);
    const RunResult result = run_vok(args, dir_);
    EXPECT_EQ(result.status, row.status) << result.err;
    if (row.swap_disk2.empty()) {
      EXPECT_EQ(result.out, row.out);
    } else {
      EXPECT_TRUE(result.out.starts_with("disk 2 (d2.dsk): FAILED; expected sha256 "))
          << result.out;
    }
    EXPECT_EQ(result.err, row.err);
    if (row.output) {
      EXPECT_EQ(read("out.rom"), *row.output);
    } else {
      EXPECT_FALSE(exists("out.rom"));
    }
    // No temporary file stays behind.
    for (const std::string& name : listing()) EXPECT_FALSE(name.starts_with(".vok-")) << name;
  }
}

TEST_F(VokApply, DisksGivenInEachOthersPlaceAreNamed) {
  write_disks();
  // Both disks must be listed for the program to recognise each one in the other's place. In the
  // table above only disk 2 is listed, and its failure gives the expected and found digests
  // instead.
  write("r.vok", std::string("DISK_SHA256 1 ") + disk1_sha + "\nDISK_SHA256 2 " + disk2_sha + "\n" +
                     basic_recipe());
  // These writes must come after write_disks, which would put the usual contents back. The place
  // on the command line sets the disk number: d1.dsk is still disk 1 although it now holds the
  // bytes of disk 2.
  write("d1.dsk", disk_content(2));
  write("d2.dsk", disk_content(1));
  const RunResult result = run_vok({"apply", "-o", "out.rom", "r.vok", "d1.dsk", "d2.dsk", "d3.dsk",
                                    "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk", "d8.dsk"},
                                   dir_);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "disk 1 (d1.dsk): FAILED; this is the disk listed as disk 2\n"
            "disk 2 (d2.dsk): FAILED; this is the disk listed as disk 1\n");
  EXPECT_FALSE(exists("out.rom"));
}

// With -o - the image goes to standard output and the verdicts to standard error; a mismatch
// found once it is streamed is status 1 with its line.
TEST_F(VokApply, StandardOutputTakesTheImage) {
  write_disks();
  write("r.vok", listed_recipe());
  std::vector<std::string> args{"apply", "-o", "-"};
  for (const std::string& arg : command("r.vok")) args.push_back(arg);
  const RunResult result = run_vok(args, dir_);
  EXPECT_EQ(result.status, 0);
  // Compared with the whole image, so a verdict mixed into the stream would fail here.
  EXPECT_EQ(result.out, basic_image());
  EXPECT_EQ(result.err, "disk 2 (d2.dsk): OK\nimage (standard output): OK\n");

  write("r.vok", listed_recipe(wrong_sha()));
  const RunResult wrong = run_vok(args, dir_);
  EXPECT_EQ(wrong.status, 1);
  // The bytes are already out when the mismatch is found, so unlike a file target the reader gets
  // the full wrong image, and only the status and standard error tell.
  EXPECT_EQ(wrong.out, basic_image());
  EXPECT_TRUE(has_line_starting(wrong.err, "image (standard output): FAILED; expected sha256 "))
      << wrong.err;
}

// Refusals come before anything is read, with apply-vok's statuses; the output is untouched.
TEST_F(VokApply, RefusalsAndApplyVoksStatuses) {
  write_disks();
  write("r.vok", listed_recipe());
  write("bad.vok", "VOKv1\nbogus\n");
  // Unlike in ApplyRow, head holds the command and its options in full, because the rows differ in
  // the output's name. Only the start of standard error is compared, which leaves the end of a
  // message open.
  struct Row {
    std::vector<std::string> head;  // before the recipe and the disks
    std::string recipe;
    int status;
    std::string err_start;
  };
  // The first two rows pass -f and are still refused: it allows an old output to be replaced, not
  // an input of the same run. Status 73 concerns the output, 65 a recipe line that cannot be
  // understood, 66 a recipe that cannot be read (none.vok is never written) and 2 the usage.
  const Row rows[] = {
      {{"apply", "-o", "d3.dsk", "-f"},
       "r.vok",
       73,
       "vok: refusing to write the image over disk 3 'd3.dsk'"},
      {{"apply", "-o", "r.vok", "-f"},
       "r.vok",
       73,
       "vok: refusing to write the image over the recipe 'r.vok'"},
      {{"apply", "-o", "out.rom"}, "bad.vok", 65, "bad.vok:2: error: Unknown line: bogus"},
      {{"apply", "-o", "out.rom"}, "none.vok", 66, "vok: cannot read recipe 'none.vok': "},
      {{"apply", "-o", "-", "-v"},
       "r.vok",
       2,
       "vok apply: error: '-v' cannot be used with '-o -': the trace lines would go into the "
       "image; try 'vok apply --help'"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.head;
    for (const std::string& arg : command(row.recipe)) args.push_back(arg);
    const RunResult result = run_vok(args, dir_);
    EXPECT_EQ(result.status, row.status) << row.err_start;
    EXPECT_TRUE(result.err.starts_with(row.err_start)) << result.err;
    EXPECT_FALSE(exists("out.rom"));
  }
  // The first row named d3.dsk as the output with -f, so this shows that the refusal left the disk
  // whole.
  EXPECT_EQ(read("d3.dsk"), disk_content(3));
}

// The disks' verdict comes before what is wrong with the records or the size, whether the
// image is built after the verdict (-j1) or beside the disks' hashing: a refused disk is
// status 1 and nothing is built.
TEST_F(VokApply, TheDisksVerdictComesBeforeTheRecordsFaults) {
  write_disks();
  const std::string wrong = "DISK_SHA256 2 " + std::string(64, '0') + "\n";
  const std::string right = std::string("DISK_SHA256 2 ") + disk2_sha + "\n";
  struct Row {
    const char* name;
    std::string recipe;
    int status;
    std::string err_start;
  };
  const Row rows[] = {
      {"a negative length", "VOKv1\n" + wrong + "RLE rom_off=0 byte=1 len=-5\n", 1,
       "vok: a disk does not match the recipe"},
      {"a copy past its disk's end", "VOKv1\n" + wrong + "COPY rom_off=0 d=2 disk_off=0 len=999\n",
       1, "vok: a disk does not match the recipe"},
      {"an image of 0 bytes", "VOKv1\n" + wrong + "RLE rom_off=0 byte=1 len=0\n", 1,
       "vok: a disk does not match the recipe"},
      {"a negative length, the disks right", "VOKv1\n" + right + "RLE rom_off=0 byte=1 len=-5\n",
       65, "r.vok:3: error: RLE: negative 'len' (-5)"},
  };
  for (const Row& row : rows) {
    write("r.vok", row.recipe);
    for (const char* jobs : {"1", "4"}) {
      std::vector<std::string> args{"apply", "-q", "-j", jobs, "-o", "out.rom"};
      for (const std::string& arg : command("r.vok")) args.push_back(arg);
      const RunResult result = run_vok(args, dir_);
      EXPECT_EQ(result.status, row.status) << row.name << " -j" << jobs;
      EXPECT_NE(result.err.find(row.err_start), std::string::npos)
          << row.name << " -j" << jobs << ": " << result.err;
      EXPECT_FALSE(exists("out.rom"));
    }
  }
}

// Disks given as FIFOs that their writer feeds one after the other are read in order, each
// before the next is opened, whatever the threads: opening them all first would wait for a
// writer that waits for the disk before to be read.
TEST_F(VokApply, FifoDisksFedOneAfterTheOtherAreReadInOrder) {
  write_disks();
  const std::string first(200'000, 'a');  // more than a pipe holds
  const std::string second(100, 'b');
  for (const char* name : {"f1", "f2"}) ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
  write("r.vok",
        "VOKv1\nCOPY rom_off=0 d=1 disk_off=0 len=199999\nCOPY rom_off=199999 d=2 disk_off=0 "
        "len=100\n");
  std::thread feeder([&] {
    for (const auto& [name, bytes] : {std::pair{"f1", &first}, std::pair{"f2", &second}}) {
      const int fd = ::open(path(name).c_str(), O_WRONLY);
      if (fd < 0) return;
      (void)!::write(fd, bytes->data(), bytes->size());
      ::close(fd);
    }
  });
  std::vector<std::string> args{"apply", "-q", "-j", "4", "-o", "out.rom", "r.vok", "f1", "f2"};
  for (int n = 3; n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
  RunOptions quick;
  quick.timeout = std::chrono::seconds(20);
  const RunResult result = run_vok(args, dir_, quick);
  feeder.join();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(read("out.rom") == first.substr(0, 199'999) + second);
}

// Both programs build the same bytes from the same recipe, each with its own defaults.
TEST_F(VokApply, SameImageAsApplyVok) {
  write_disks();
  write("r.vok", listed_recipe());
  // The two runs write different names, so each creates a new file; the mode check below needs
  // that.
  const RunResult applied = run(command("r.vok", {"-o", "a.rom", "--strict"}));
  EXPECT_EQ(applied.status, 0);
  std::vector<std::string> args{"apply", "-q", "-o", "b.rom"};
  for (const std::string& arg : command("r.vok")) args.push_back(arg);
  const RunResult again = run_vok(args, dir_);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(read("a.rom"), read("b.rom"));
  // A new file gets the mode any new file gets.
  struct stat a {};
  struct stat b {};
  ASSERT_EQ(::stat(path("a.rom").c_str(), &a), 0);
  ASSERT_EQ(::stat(path("b.rom").c_str(), &b), 0);
  // The modes are compared with each other and not with a fixed value, because the umask of the
  // test run decides the permission bits.
  EXPECT_EQ(a.st_mode, b.st_mode);
}

// An image of several stretches, whose records cross the stretches' edges and lie over one
// another, comes out as apply-vok builds it whatever the number of threads.
TEST_F(VokApply, AnImageOfManyStretchesIsApplyVoksOnAnyThreads) {
  write_disks();
  std::string disk(3 << 20, '\0');
  for (std::size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<char>(i * 131 + i / 4099);
  write("d1.dsk", disk);
  const std::string recipe =
      "RLE rom_off=0x0 byte=0x5a len=0x540000\n"                // a fill under the whole image
      "COPY rom_off=0x1ff000 d=1 disk_off=0x10 len=0x2ff000\n"  // across two edges
      "LITERAL rom_off=0x3ffffe data=00112233\n"                // on an edge
      "RLE rom_off=0x100000 byte=0 len=0x200001\n"              // over the copy, past an edge
      "COPY rom_off=0x53ffff d=1 disk_off=0x2fffff len=0x1\n";  // the last byte
  write("r.vok", recipe);
  ASSERT_EQ(run(command("r.vok", {"-o", "a.rom"})).status, 0);
  for (const char* jobs : {"1", "2", "5"}) {
    std::vector<std::string> args{"apply", "-q", "-f", "-j", jobs, "-o", "b.rom"};
    for (const std::string& arg : command("r.vok")) args.push_back(arg);
    const RunResult applied = run_vok(args, dir_);
    ASSERT_EQ(applied.status, 0) << jobs << applied.err;
    EXPECT_TRUE(read("a.rom") == read("b.rom")) << "-j " << jobs;
    std::vector<std::string> to_stdout{"apply", "-q", "-j", jobs, "-o", "-"};
    for (const std::string& arg : command("r.vok")) to_stdout.push_back(arg);
    EXPECT_TRUE(run_vok(to_stdout, dir_).out == read("a.rom")) << "-j " << jobs;
  }
}

// An image of 64 MiB or more shows a progress line on a terminal, which is cleared before
// the verdict; a smaller one, -q or a pipe shows none.
TEST_F(VokApply, ProgressOnATerminalForLargeImagesOnly) {
  write_disks();
  // A single RLE line from offset 0 gives an image of exactly size bytes from a tiny recipe. Each
  // call rewrites r.vok, so its run must come before the next call. Every run writes out.rom, and
  // without -f the second would end with 73.
  const auto args_for = [&](std::uint64_t size, std::vector<std::string> options) {
    write("r.vok", "RLE rom_off=0 byte=1 len=" + std::to_string(size) + "\n");
    std::vector<std::string> args{"apply", "-f", "-o", "out.rom"};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& arg : command("r.vok")) args.push_back(arg);
    return args;
  };
  RunOptions terminal;
  terminal.terminal = true;
  // 64 * 2^20 = 67,108,864 bytes, the smallest size that shows progress; the small run below uses
  // 67,108,863.
  const std::uint64_t large = std::uint64_t{64} << 20;
  const RunResult shown = run_vok(args_for(large, {}), dir_, terminal);
  ASSERT_EQ(shown.status, 0) << shown.out;
  // The carriage return goes to the start of the line and ESC [K erases to its end, so an update
  // overwrites the one before.
  EXPECT_NE(shown.out.find("\r\x1b[Kvok apply: writing"), std::string::npos) << shown.out.size();
  EXPECT_NE(shown.out.find("\x1b[Kimage (out.rom): not listed; sha256 "), std::string::npos)
      << "the line is cleared before the verdict";
  const RunResult quiet = run_vok(args_for(large, {"-q"}), dir_, terminal);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out.find("vok apply: writing"), std::string::npos);
  const RunResult small = run_vok(args_for(large - 1, {}), dir_, terminal);
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(small.out.find("vok apply: writing"), std::string::npos);
  const RunResult piped = run_vok(args_for(large, {}), dir_);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace vok::testing_support
