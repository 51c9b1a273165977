// End-to-end tests of `vok make`: the built program on files in a temporary directory, and
// its recipes applied by the built apply-vok.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/printable.h"
#include "e2e/run_tool.h"
#include "platform/file_descriptor.h"

namespace vok::testing_support {
namespace {

class VokMakeTest : public ToolTest {
 protected:
  // Disk n holds 4 KiB of bytes that depend on n; the image is a header, 1000 bytes of
  // disk 3, a fill of 0xff and 500 bytes of disk 5.
  static std::string big_disk(int n) {
    std::string bytes(4096, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(n) * 2654435761u;
    for (char& c : bytes) {
      state = state * 1664525u + 1013904223u;
      c = static_cast<char>(state >> 24);
    }
    return bytes;
  }
  std::string write_inputs() {
    for (int n = 1; n <= 8; ++n) write(numbered("d", n, ".dsk"), big_disk(n));
    std::string image = "HEADER-" + big_disk(3).substr(100, 1000) + std::string(40, '\xff') +
                        big_disk(5).substr(0, 500);
    write("image.rom", image);
    return image;
  }
  static std::vector<std::string> make_args(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"make", "image.rom"};
    for (int n = 1; n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  RunResult make(const std::vector<std::string>& extra = {}) {
    RunResult result = run_vok(make_args(extra), dir_);
    EXPECT_FALSE(result.timed_out);
    return result;
  }
};

TEST_F(VokMakeTest, RecipeOnStandardOutputRebuildsTheImageUnderStrict) {
  const std::string image = write_inputs();
  const RunResult made = make();
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const std::vector<std::string> lines = lines_of(made.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "VOKv1");
  ASSERT_EQ(image.size(), 1547u);
  EXPECT_EQ(lines[2], "# image: image.rom, 1,547 bytes");  // grouped as every message groups
  EXPECT_TRUE(has_line_starting(made.out, "ROM_SHA256 "));
  write("made.vok", made.out);
  const RunResult applied = run(command("made.vok", {"--strict", "-o", "out.rom"}));
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(read("out.rom"), image);
}

TEST_F(VokMakeTest, DigestLinesOnlyForTheDisksRead) {
  write_inputs();
  const RunResult made = make();
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> digest_lines;
  for (const std::string& line : lines_of(made.out)) {
    if (line.starts_with("DISK_SHA256")) digest_lines.push_back(line.substr(0, 13));
  }
  EXPECT_EQ(digest_lines, (std::vector<std::string>{"DISK_SHA256 3", "DISK_SHA256 5"}));
  const RunResult bare = make({"--no-digests"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_FALSE(has_line_starting(bare.out, "DISK_SHA256"));
  EXPECT_FALSE(has_line_starting(bare.out, "ROM_SHA256"));
}

TEST_F(VokMakeTest, OutputFileGetsTheModeOfANewFileAndNoTemporaryStays) {
  write_inputs();
  const RunResult made = make({"-o", "made.vok"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  struct stat status {};
  ASSERT_EQ(::stat(path("made.vok").c_str(), &status), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
  std::set<std::string> expected{"image.rom", "made.vok"};
  for (int n = 1; n <= 8; ++n) expected.insert(numbered("d", n, ".dsk"));
  EXPECT_EQ(listing(), expected);
}

TEST_F(VokMakeTest, FailuresAndTheirStatuses) {
  struct Row {
    const char* name;
    std::vector<std::string> extra;
    std::string image;  // written as image.rom
    int status;
    std::string message_part;
  };
  const Row rows[] = {
      {"-o names the image", {"-o", "image.rom"}, "abc", 73, "over the image 'image.rom'"},
      {"-o names a disk", {"-o", "d4.dsk"}, "abc", 73, "over disk 4 'd4.dsk'"},
      {"empty image", {}, "", 65, "no recipe can rebuild an image of 0 bytes"},
      {"jobs below 0", {"-j", "-1"}, "abc", 2, ""},
      {"unknown option", {"--fast"}, "abc", 2, ""},
  };
  for (const Row& row : rows) {
    write_disks();
    write("image.rom", row.image);
    const std::string disk4 = read("d4.dsk");
    const RunResult result = make(row.extra);
    EXPECT_EQ(result.status, row.status) << row.name << ": " << result.err;
    EXPECT_NE(result.err.find(row.message_part), std::string::npos)
        << row.name << ": " << result.err;
    EXPECT_EQ(read("image.rom"), row.image) << row.name;
    EXPECT_EQ(read("d4.dsk"), disk4) << row.name;
    EXPECT_EQ(result.out, "") << row.name;
  }
}

TEST_F(VokMakeTest, MissingInputsFailWith66AndWriteNothing) {
  write_disks();
  write("image.rom", "abc");
  std::vector<std::string> args = make_args({"-o", "made.vok"});
  args[4] = "missing.dsk";
  RunResult result = run_vok(args, dir_);
  EXPECT_EQ(result.status, 66);
  EXPECT_EQ(result.err, "vok: cannot read disk 3 'missing.dsk': No such file or directory\n");
  args[1] = "missing.rom";
  result = run_vok(args, dir_);
  EXPECT_EQ(result.status, 66);
  EXPECT_NE(result.err.find("cannot read image 'missing.rom'"), std::string::npos) << result.err;
  EXPECT_FALSE(exists("made.vok"));
}

TEST_F(VokMakeTest, WrongNumberOfDisksIsAUsageError) {
  write_inputs();
  std::vector<std::string> args = make_args();
  args.pop_back();
  const RunResult result = run_vok(args, dir_);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
}

// Both objectives rebuild the image; packed puts the LITERAL lines last, each with its data
// before rom_off, printed in the odd width that covers the image (3 digits for this one's
// 1,547 bytes); raw keeps image order and the shortest numbers; any other objective is a
// usage error.
TEST_F(VokMakeTest, EachObjectiveRebuildsTheImageInItsOwnOrder) {
  const std::string image = write_inputs();
  for (const std::string objective : {"packed", "raw"}) {
    SCOPED_TRACE(objective);
    const RunResult made = make({"--objective", objective, "--no-digests", "-f", "-o", "made.vok"});
    ASSERT_EQ(made.status, 0) << made.err;
    const RunResult applied = run(command("made.vok", {"--strict", "-o", "out.rom"}));
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(read("out.rom"), image);
    const std::vector<std::string> lines = lines_of(read("made.vok"));
    ASSERT_GE(lines.size(), 5u);
    // The first record line (after the blank line that ends the head), or the last one
    // (before the end line).
    const auto blank = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(blank, lines.end());
    const std::string& header = objective == "raw" ? *(blank + 1) : lines[lines.size() - 2];
    if (objective == "raw") {
      EXPECT_EQ(header.rfind("LITERAL rom_off=0x0 data=4845414445522d", 0), 0u) << header;
    } else {
      EXPECT_EQ(header.rfind("LITERAL data=4845414445522d", 0), 0u) << header;
      EXPECT_EQ(header.substr(header.size() - 14), " rom_off=0x000") << header;
    }
  }
  const RunResult bad = make({"--objective", "smallest"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("--objective"), std::string::npos) << bad.err;
}

TEST_F(VokMakeTest, StatsGoToStandardError) {
  write_inputs();
  const RunResult made = make({"--stats", "-o", "made.vok"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  for (const char* part : {"COPY records: 2", "RLE records: 1", "recipe size: ", "stride 16",
                           "31 bytes or more", "time:"}) {
    EXPECT_NE(made.err.find(part), std::string::npos) << part << " in " << made.err;
  }
}

TEST_F(VokMakeTest, DevNullAsAnUnusedDisk) {
  write_inputs();
  std::vector<std::string> args = make_args();
  args[9] = "/dev/null";  // disk 8
  const RunResult made = run_vok(args, dir_);
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_FALSE(has_line_starting(made.out, "DISK_SHA256 8"));
}

// On a terminal a long run (an image of 64 MiB or more) shows one line rewritten in place,
// naming each phase, and clears it at the end; -q, a smaller image or standard error that is
// no terminal show nothing.
TEST_F(VokMakeTest, ProgressOnATerminalForLongRunsOnly) {
  write_inputs();
  const auto image_of = [&](std::uintmax_t size) {
    fs::resize_file(path("image.rom"), 0);
    fs::resize_file(path("image.rom"), size);  // zeros, sparse
  };
  RunOptions terminal;
  terminal.terminal = true;
  image_of(std::uintmax_t{64} << 20);
  const RunResult shown = run_vok(make_args({"-o", "made.vok"}), dir_, terminal);
  ASSERT_EQ(shown.status, 0) << shown.out;
  for (const char* phase :
       {"reading", "indexing", "matching", "choosing", "hashing", "checking", "writing"}) {
    EXPECT_NE(shown.out.find(std::string("\r\x1b[Kvok make: ") + phase), std::string::npos)
        << phase << " in " << printable(shown.out);
  }
  EXPECT_NE(shown.out.find("%"), std::string::npos) << printable(shown.out);
  EXPECT_TRUE(shown.out.ends_with("\r\x1b[K")) << printable(shown.out);

  const RunResult quiet = run_vok(make_args({"-q", "-f", "-o", "made.vok"}), dir_, terminal);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  const RunResult piped = make({"-f", "-o", "made.vok"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  image_of((std::uintmax_t{64} << 20) - 1);
  const RunResult small = run_vok(make_args({"-f", "-o", "made.vok"}), dir_, terminal);
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(small.out, "");
}

// The recipe's target decides how it is written: a FIFO, a device, or the very file that is
// standard output are written directly, never replaced; a replaced file keeps its mode.
TEST_F(VokMakeTest, WhereTheRecipeGoes) {
  write_inputs();
  const RunResult reference = make();
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string recipe = reference.out;

  // -o /dev/stdout is -o -: the recipe in the pipe, no file replaced.
  const RunResult through_link = make({"-o", "/dev/stdout"});
  EXPECT_EQ(through_link.status, 0) << through_link.err;
  EXPECT_EQ(through_link.out, recipe);

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::string carried;
  std::thread reader([&] { carried = read_file(path("fifo")); });
  const RunResult to_fifo = make({"-o", "fifo"});
  reader.join();
  EXPECT_EQ(to_fifo.status, 0) << to_fifo.err;
  EXPECT_EQ(carried, recipe);
  struct stat status {};
  ASSERT_EQ(::lstat(path("fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  // Root only, and only where the file system lets a device node be opened (not nodev).
  if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
      FileDescriptor(::open(path("null").c_str(), O_WRONLY)).valid()) {
    EXPECT_EQ(make({"-o", "null"}).status, 0);
    ASSERT_EQ(::lstat(path("null").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
  }

  write("kept.vok", "old");
  ASSERT_EQ(::chmod(path("kept.vok").c_str(), 0600), 0);
  EXPECT_EQ(make({"-f", "-o", "kept.vok"}).status, 0);
  EXPECT_EQ(read("kept.vok"), recipe);
  ASSERT_EQ(::stat(path("kept.vok").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  const std::string longest(255, 'r');  // the longest name a directory takes
  EXPECT_EQ(make({"-o", longest}).status, 0);
  EXPECT_EQ(read(longest), recipe);
}

// Standard output that is one of the inputs (vok make ... >> d3.dsk) is refused before any
// work, as -o naming an input is; a write to standard output that fails says so once, with
// the system's reason.
TEST_F(VokMakeTest, StandardOutputThatIsAnInputOrThatFails) {
  write_inputs();
  const std::string disk3 = read("d3.dsk");
  {
    FileDescriptor appending(::open(path("d3.dsk").c_str(), O_WRONLY | O_APPEND));
    RunOptions options;
    options.pass_fds = {{1, appending.get()}};
    const RunResult result = run_vok(make_args(), dir_, options);
    EXPECT_EQ(result.status, 73);
    EXPECT_EQ(result.err,
              "vok: refusing to write the recipe to standard output, which is disk 3 'd3.dsk'\n");
  }
  EXPECT_EQ(read("d3.dsk"), disk3);
  FileDescriptor full(::open("/dev/full", O_WRONLY));
  ASSERT_TRUE(full.valid());
  RunOptions options;
  options.pass_fds = {{1, full.get()}};
  const RunResult result = run_vok(make_args(), dir_, options);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.err,
            "vok: cannot write the recipe to standard output: No space left on device\n");
}

// A directory that cannot take the recipe fails at once, before the inputs are read.
TEST_F(VokMakeTest, AMissingOutputDirectoryFailsBeforeAnyWork) {
  write_disks();
  const RunResult result = make({"-o", "missing/made.vok"});  // and no image.rom either
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.err,
            "vok: cannot create recipe 'missing/made.vok': No such file or directory\n");
}

// Past the file-size limit the write fails with its reason and status 74 (no SIGXFSZ), and
// nothing is left behind, in both programs.
TEST_F(VokMakeTest, AFileSizeLimitIsAWriteErrorInBothPrograms) {
  write_inputs();
  RunOptions limited;
  limited.limits = {{RLIMIT_FSIZE, 64}};  // less than the recipe and the image
  const RunResult made = run_vok(make_args({"-o", "made.vok"}), dir_, limited);
  EXPECT_EQ(made.status, 74);
  EXPECT_EQ(made.err, "vok: cannot write recipe 'made.vok': File too large\n");
  EXPECT_FALSE(exists("made.vok"));
  EXPECT_EQ(listing().size(), 9u);  // the inputs alone

  write("r.vok", "RLE rom_off=0 byte=7 len=4096\n");
  std::vector<std::string> args = command("r.vok", {"-o", "out.rom"});
  const RunResult built = run_tool(args, dir_, limited);
  EXPECT_EQ(built.status, 74);
  EXPECT_EQ(built.err, "apply-vok: cannot write 'out.rom': File too large\n");
}

// A recipe of more than 32 MiB goes to its file past the page cache where the file system
// allows it: the file holds the recipe printed on standard output, and a write stopped by
// the file-size limit still fails with its reason and leaves nothing behind.
TEST_F(VokMakeTest, ALargeRecipeInAFileIsTheOneOnStandardOutput) {
  write_disks();
  std::string image((std::size_t{16} << 20) + 1234, '\0');  // random: all LITERAL, 34 MB
  std::uint64_t state = 88172645463325252u;
  for (char& c : image) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 32);
  }
  write("image.rom", image);
  const RunResult printed = make({"--no-digests"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  ASSERT_GT(printed.out.size(), std::size_t{32} << 20);
  const RunResult filed = make({"--no-digests", "-o", "made.vok"});
  ASSERT_EQ(filed.status, 0) << filed.err;
  EXPECT_TRUE(read("made.vok") == printed.out) << "the file differs from standard output";

  RunOptions limited;
  limited.limits = {{RLIMIT_FSIZE, 20'000'000}};
  const RunResult stopped = run_vok(make_args({"--no-digests", "-o", "cut.vok"}), dir_, limited);
  EXPECT_EQ(stopped.status, 74);
  EXPECT_EQ(stopped.err, "vok: cannot write recipe 'cut.vok': File too large\n");
  EXPECT_FALSE(exists("cut.vok"));
  for (const std::string& name : listing()) EXPECT_FALSE(name.starts_with(".vok-")) << name;
}

}  // namespace
}  // namespace vok::testing_support

namespace vok::testing_support {
namespace {

// Starts `vok` with `args` in `dir`, its output to /dev/null, and returns its process id.
pid_t start_vok(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv{VOK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  return child;
}

// A run killed outright (SIGKILL, which no handler sees) while it works leaves no temporary
// file behind, where the file system makes unnamed files; and a link planted at the output
// while it works is never followed: the run ends with 73 and the file it points at is left
// alone. Disk 1 is a FIFO, which holds the run once its output is settled.
TEST_F(VokMakeTest, AKilledRunLeavesNothingAndAPlantedLinkIsNotFollowed) {
  write_inputs();
  const std::string disk1 = read("d1.dsk");
  fs::remove(path("d1.dsk"));
  ASSERT_EQ(::mkfifo(path("d1.dsk").c_str(), 0600), 0);
  const FileDescriptor probe(::open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600));
  if (probe.valid()) {
    const pid_t child = start_vok(make_args({"-o", "made.vok"}), dir_);
    ASSERT_GT(child, 0);
    const FileDescriptor fifo(open_when_read(path("d1.dsk")));
    EXPECT_TRUE(fifo.valid()) << "the run never opened disk 1";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".vok-")) << entry.path();
    }
    EXPECT_FALSE(exists("made.vok"));
  }
  write("victim", "secret");
  const RunResult result = run_vok_held(
      make_args({"-o", "made.vok"}), dir_, path("d1.dsk"), disk1,
      [&] { ASSERT_EQ(::symlink(path("victim").c_str(), path("made.vok").c_str()), 0); });
  EXPECT_EQ(result.status, 73) << result.err;
  EXPECT_EQ(result.err,
            "vok: output 'made.vok' was created meanwhile by something else; it was left as it "
            "is\n");
  EXPECT_EQ(read("victim"), "secret");
  EXPECT_TRUE(fs::is_symlink(path("made.vok")));
}

}  // namespace
}  // namespace vok::testing_support
