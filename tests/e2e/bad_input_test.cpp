// Bad input end to end: numbers at and past the 64-bit range, images too large to hold,
// inputs that are pipes or cannot be read, and recipes that are odd as a whole (a byte-order
// mark, a NUL byte, invalid UTF-8, one line of 100 MB). Every run ends with its status and
// at most one line on standard error, and leaves nothing behind where nothing is due.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/rows.h"
#include "common/sanitizers.h"
#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

using testing_support::for_each_row;

constexpr const char* empty_sha =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string no_records = "ERROR: No records found in VOK; nothing to build.\n";

// Checks what a failed run printed: nothing on standard output and exactly one line on
// standard error that begins "apply-vok: " and holds each of `pieces`.
void expect_one_diagnostic(const RunResult& result, const std::vector<std::string>& pieces) {
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  EXPECT_TRUE(result.err.starts_with("apply-vok: ")) << result.err;
  for (const std::string& piece : pieces) {
    EXPECT_NE(result.err.find(piece), std::string::npos) << "'" << piece << "' not in\n"
                                                         << result.err;
  }
}

class EndToEndBadInput : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    write_disks();
  }

  // Runs `recipe` as r.vok with `extra` and an output under a missing directory, and checks
  // that no directory and no file was created.
  RunResult run_failing(const std::string& recipe, const std::vector<std::string>& extra = {}) {
    write("r.vok", recipe);
    const std::set<std::string> before = listing();
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"-o", "out/sub/x.rom"});
    RunResult result = run(command("r.vok", args));
    EXPECT_EQ(listing(), before) << "no directory and no file may be created";
    return result;
  }

  // Runs `args` while another thread feeds the FIFO `name` with `bytes`: it waits a moment
  // first, so that the tool opens a FIFO that no one writes yet, then opens it, writes and
  // closes it. A tool that never opens the FIFO leaves the thread nothing to wait for.
  RunResult run_with_fifo(const std::string& name, const std::string& bytes,
                          const std::vector<std::string>& args) {
    EXPECT_EQ(::mkfifo(path(name).c_str(), 0600), 0) << std::strerror(errno);
    const std::string fifo = path(name).string();
    std::atomic<bool> done{false};
    std::thread writer([&fifo, &bytes, &done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      while (!done) {
        // Without a reader a non-blocking open fails with ENXIO instead of waiting.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        ::fcntl(fd, F_SETFL, 0);
        for (std::size_t at = 0; at < bytes.size();) {
          const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
          if (wrote <= 0) break;
          at += static_cast<std::size_t>(wrote);
        }
        ::close(fd);
        return;
      }
    });
    RunResult result = run(args);
    done = true;
    writer.join();
    return result;
  }
};

// ---------------------------------------------------------------------------------------
// Numbers at and past the range of 64-bit signed integers.

struct AcceptedRow {
  const char* name;
  std::string recipe;
  std::string image;
};

TEST_F(EndToEndBadInput, NumbersAtTheLimitsAreAcceptedWhereTheyMeanSomething) {
  const AcceptedRow rows[] = {
      {"byte at the largest value, hex", "RLE rom_off=0 byte=0x7fffffffffffffff len=2\n",
       "\xff\xff"},
      {"byte at the largest value, decimal", "RLE rom_off=0 byte=9223372036854775807 len=1\n",
       "\xff"},
      {"byte at the smallest value",
       "LITERAL rom_off=0 data=1111\nRLE rom_off=0 byte=-9223372036854775808 len=2\n",
       std::string(2, '\0')},
      {"disk_off at the largest value, len 0",
       "RLE rom_off=0 byte=0x5a len=2\nCOPY rom_off=1 d=1 disk_off=0x7fffffffffffffff len=0\n",
       "ZZ"},
      {"disk_off at the largest value in decimal, len 0",
       "COPY rom_off=1 d=8 disk_off=9223372036854775807 len=0\n", std::string(1, '\0')},
      // Leading zeros are no digits of magnitude: they never overflow.
      {"numbers with many leading zeros",
       "RLE rom_off=0x000000000000000000000000000001 byte=000000000000000000000000000066 "
       "len=0x00000000000000000000000000000002\n",
       std::string(1, '\0') + "BB"},
      {"disk number with leading zeros",
       "COPY rom_off=0 d=0000000000000000000000000002 disk_off=00000000000000000000000015 "
       "len=000000000000000000000000001\n",
       "\x2f"},
  };
  for_each_row(rows, [&](const AcceptedRow& row) {
    write("r.vok", row.recipe);
    fs::remove(path("out.rom"));
    const RunResult result = run(command("r.vok", {"-o", "out.rom"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read("out.rom"), row.image);
  });
}

TEST_F(EndToEndBadInput, ADiskNumberWithLeadingZerosNamesItsDisk) {
  write("r.vok", "DISK_SHA256 0000000000000000000000000000001 " + std::string(disk1_sha) +
                     "\nRLE rom_off=0 byte=1 len=1\n");
  const RunResult result = run(command("r.vok", {"--strict", "-o", "out.rom"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out.starts_with("Disk 1 SHA256 | expected: " + std::string(disk1_sha) +
                                     "\n                 actual  : " + disk1_sha + "\n"))
      << result.out;
}

struct RejectedRow {
  const char* name;
  std::string recipe;
  int status;
  std::vector<std::string> pieces;  // each stands in the one line on standard error
};

// One past the largest and one below the smallest 64-bit value, and far past them.
constexpr const char* past_max = "9223372036854775808";
constexpr const char* past_max_hex = "0x8000000000000000";
constexpr const char* below_min = "-9223372036854775809";

TEST_F(EndToEndBadInput, NumbersPastTheLimitsFailNamingKeyAndText) {
  const std::string rle_tail = " byte=0 len=1\n";
  const std::string copy_tail = " disk_off=0 len=1\n";
  const std::string record = "RLE rom_off=0 byte=0 len=1\n";
  const RejectedRow rows[] = {
      // rom_off
      {"rom_off past the largest",
       "VOKv1\nRLE rom_off=" + std::string(past_max) + rle_tail,
       65,
       {"apply-vok: r.vok:2: ", "rom_off", "'9223372036854775808'"}},
      {"rom_off past the largest, hex",
       "LITERAL rom_off=" + std::string(past_max_hex) + " data=\n",
       65,
       {"apply-vok: r.vok:1: ", "rom_off", "'0x8000000000000000'"}},
      {"rom_off of thirty digits",
       "RLE rom_off=123456789012345678901234567890" + rle_tail,
       65,
       {"r.vok:1: ", "rom_off", "'123456789012345678901234567890'"}},
      {"rom_off below the smallest",
       "COPY rom_off=" + std::string(below_min) + " d=1" + copy_tail,
       65,
       {"r.vok:1: ", "rom_off", "'-9223372036854775809'"}},
      {"rom_off at the smallest",
       "RLE rom_off=-9223372036854775808" + rle_tail,
       65,
       {"r.vok:1: ", "rom_off", "-9223372036854775808"}},
      // d
      {"d at the largest",
       "COPY rom_off=0 d=9223372036854775807" + copy_tail,
       65,
       {"r.vok:1: ", "9223372036854775807"}},
      {"d past the largest",
       "COPY rom_off=0 d=" + std::string(past_max) + copy_tail,
       65,
       {"r.vok:1: ", "'d'", "'9223372036854775808'"}},
      {"d at the smallest",
       "COPY rom_off=0 d=-9223372036854775808" + copy_tail,
       65,
       {"r.vok:1: ", "-9223372036854775808"}},
      {"d below the smallest",
       "COPY rom_off=0 d=" + std::string(below_min) + copy_tail,
       65,
       {"r.vok:1: ", "'d'", "'-9223372036854775809'"}},
      // disk_off
      {"disk_off past the largest, hex",
       "COPY rom_off=0 d=1 disk_off=" + std::string(past_max_hex) + " len=1\n",
       65,
       {"r.vok:1: ", "disk_off", "'0x8000000000000000'"}},
      {"disk_off past the largest, len 0",
       "COPY rom_off=0 d=1 disk_off=" + std::string(past_max) + " len=0\n",
       65,
       {"r.vok:1: ", "disk_off", "'9223372036854775808'"}},
      {"disk_off at the smallest",
       "COPY rom_off=0 d=1 disk_off=-9223372036854775808 len=1\n",
       65,
       {"r.vok:1: ", "disk_off", "-9223372036854775808"}},
      {"disk_off + len past the largest value",
       "COPY rom_off=0 d=1 disk_off=0x7ffffffffffffff0 len=0x10\n",
       65,
       {"r.vok:1: ", "9223372036854775792"}},
      {"disk_off + len far past the largest value",
       "COPY rom_off=0 d=1 disk_off=0x7fffffffffffffff len=0xffff\n",
       65,
       {"r.vok:1: ", "9223372036854775807"}},
      // len
      {"len past the largest",
       "RLE rom_off=0 byte=0 len=" + std::string(past_max) + "\n",
       65,
       {"r.vok:1: ", "len", "'9223372036854775808'"}},
      {"len past 64 bits, with underscores",
       "RLE rom_off=0 byte=0 len=0x1_0000_0000_0000_0000\n",
       65,
       {"r.vok:1: ", "len", "'0x1_0000_0000_0000_0000'"}},
      {"len below the smallest",
       "COPY rom_off=0 d=1 disk_off=0 len=" + std::string(below_min) + "\n",
       65,
       {"r.vok:1: ", "len", "'-9223372036854775809'"}},
      {"rom_off + len past the largest value, RLE",
       "RLE rom_off=1 byte=0 len=0x7fffffffffffffff\n",
       65,
       {"r.vok:1: ", "9223372036854775807"}},
      {"rom_off + len past the largest value, COPY",
       record + "COPY rom_off=0x7fffffffffffffff d=1 disk_off=0 len=1\n",
       65,
       {"r.vok:2: ", "9223372036854775807"}},
      {"rom_off + data past the largest value, LITERAL",
       record + "LITERAL rom_off=0x7fffffffffffffff data=00\n",
       65,
       {"r.vok:2: ", "9223372036854775807"}},
      // byte
      {"byte past the largest, hex",
       "RLE rom_off=0 byte=" + std::string(past_max_hex) + " len=1\n",
       65,
       {"r.vok:1: ", "byte", "'0x8000000000000000'"}},
      {"byte below the smallest",
       "RLE rom_off=0 byte=" + std::string(below_min) + " len=1\n",
       65,
       {"r.vok:1: ", "byte", "'-9223372036854775809'"}},
      // the disk number of a disk digest line
      {"digest disk number at the largest",
       "DISK_SHA256 9223372036854775807 abc\n" + record,
       65,
       {"r.vok:1: ", "9223372036854775807"}},
      {"digest disk number past the largest",
       record + "DISK_SHA256 " + std::string(past_max) + " abc\n",
       65,
       {"r.vok:2: ", "'9223372036854775808'"}},
      {"digest disk number at the smallest",
       "DISK_SHA256 -9223372036854775808 abc\n" + record,
       65,
       {"r.vok:1: ", "-9223372036854775808"}},
      {"digest disk number below the smallest",
       "DISK_SHA256 " + std::string(below_min) + " abc\n" + record,
       65,
       {"r.vok:1: ", "'-9223372036854775809'"}},
  };
  for_each_row(rows, [&](const RejectedRow& row) {
    const RunResult result = run_failing(row.recipe, {"-v"});
    EXPECT_EQ(result.status, row.status) << result.err;
    expect_one_diagnostic(result, row.pieces);
  });
}

// Sizes that fit in 64 bits but not in the address space: the image cannot be allocated. The
// run ends with status 71 (not killed by the kernel), before any trace line, directory or file.
TEST_F(EndToEndBadInput, AnImageTooLargeToHoldFailsWithoutTouchingTheDisk) {
  const RejectedRow rows[] = {
      {"COPY ending past 2^47",
       "COPY rom_off=0x7fffffffffff d=1 disk_off=0 len=1\n",
       71,
       {"140737488355328"}},
      {"size at the largest value, RLE",
       "RLE rom_off=0 byte=0 len=0x7fffffffffffffff\n",
       71,
       {"9223372036854775807"}},
      {"size at the largest value, empty RLE",
       "RLE rom_off=0x7fffffffffffffff byte=0 len=0\n",
       71,
       {"9223372036854775807"}},
      {"size just below the largest value, LITERAL",
       "LITERAL rom_off=0x7ffffffffffffff0 data=\n",
       71,
       {"9223372036854775792"}},
      {"size just below the largest value, COPY",
       "COPY rom_off=0x7fffffffffffffe0 d=1 disk_off=0 len=0x10\n",
       71,
       {"9223372036854775792"}},
  };
  for_each_row(rows, [&](const RejectedRow& row) {
    const RunResult result = run_failing(row.recipe, {"-v"});
    EXPECT_EQ(result.status, row.status) << result.err;
    expect_one_diagnostic(result, row.pieces);
  });
}

// ---------------------------------------------------------------------------------------
// Inputs that are pipes or cannot be read.

TEST_F(EndToEndBadInput, ARecipeFifoClosedByItsWriterAtOnceIsAnEmptyRecipe) {
  const std::set<std::string> before = listing();
  const RunResult result = run_with_fifo("r.fifo", "", command("r.fifo", {"-o", "out/x.rom"}));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, no_records);
  EXPECT_EQ(result.err, "");
  std::set<std::string> after = listing();
  after.erase("r.fifo");
  EXPECT_EQ(after, before);
}

TEST_F(EndToEndBadInput, ADiskFifoClosedByItsWriterAtOnceIsAnEmptyDisk) {
  write("r.vok", "DISK_SHA256 3 " + std::string(empty_sha) +
                     "\nRLE rom_off=0 byte=0x41 len=2\nCOPY rom_off=1 d=3 disk_off=0 len=0\n");
  const RunResult result =
      run_with_fifo("d3.fifo", "",
                    {"r.vok", "d1.dsk", "d2.dsk", "d3.fifo", "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk",
                     "d8.dsk", "--strict", "-o", "out.rom"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out.starts_with("Disk 3 SHA256 | expected: " + std::string(empty_sha) +
                                     "\n                 actual  : " + empty_sha + "\n"))
      << result.out;
  EXPECT_EQ(read("out.rom"), "AA");
}

TEST_F(EndToEndBadInput, ACopyFromAnEmptyDiskFifoRunsPastItsEnd) {
  write("r.vok", "COPY rom_off=0 d=3 disk_off=0 len=1\n");
  const std::set<std::string> before = listing();
  const RunResult result =
      run_with_fifo("d3.fifo", "",
                    {"r.vok", "d1.dsk", "d2.dsk", "d3.fifo", "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk",
                     "d8.dsk", "-o", "out/x.rom"});
  EXPECT_EQ(result.status, 65) << result.err;
  expect_one_diagnostic(result, {"apply-vok: r.vok:1: ", "disk 3"});
  std::set<std::string> after = listing();
  after.erase("d3.fifo");
  EXPECT_EQ(after, before);
}

struct UnreadableRow {
  const char* name;
  std::string path;
  int error;  // the system's reason, as errno
};

// Paths that cannot be opened or read even by root; each is tried as the recipe and as disk 2.
TEST_F(EndToEndBadInput, AnInputThatCannotBeReadFailsWithTheSystemsReason) {
  write("r.vok", basic_recipe());
  ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0) << std::strerror(errno);
  std::vector<UnreadableRow> rows = {
      {"a symbolic link to itself", "loop", ELOOP},
      {"a dangling symbolic link", "dangling", ENOENT},
      {"a path through a regular file", "d1.dsk/inside", ENOTDIR},
      {"a name too long for the system", std::string(300, 'n'), ENAMETOOLONG},
  };
  // Opens, then fails in read: the tool's own address 0 is not mapped.
  if (::access("/proc/self/mem", F_OK) == 0) {
    rows.push_back({"a read error", "/proc/self/mem", EIO});
  }
  // (The directory holds a symbolic link loop, which the listing cannot walk.)
  for (const UnreadableRow& row : rows) {
    for (const bool as_recipe : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (as_recipe ? " as the recipe" : " as disk 2"));
      std::vector<std::string> args = command(as_recipe ? row.path : "r.vok", {"-o", "out/x.rom"});
      if (!as_recipe) args[2] = row.path;
      const RunResult result = run(args);
      EXPECT_EQ(result.status, 66) << result.err;
      expect_one_diagnostic(result, {as_recipe ? "recipe" : "disk 2", "'" + row.path + "'",
                                     std::strerror(row.error)});
      EXPECT_FALSE(exists("out")) << "no directory may be created";
    }
  }
}

TEST_F(EndToEndBadInput, AnInputWithoutReadPermissionFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  write("r.vok", basic_recipe());
  write("locked", basic_recipe());
  ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0) << std::strerror(errno);
  const std::set<std::string> before = listing();
  for (const bool as_recipe : {true, false}) {
    SCOPED_TRACE(as_recipe ? "as the recipe" : "as disk 5");
    std::vector<std::string> args = command(as_recipe ? "locked" : "r.vok", {"-o", "out/x.rom"});
    if (!as_recipe) args[5] = "locked";
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 66) << result.err;
    expect_one_diagnostic(result,
                          {as_recipe ? "recipe" : "disk 5", "'locked'", std::strerror(EACCES)});
    EXPECT_EQ(listing(), before);
  }
}

// A disk given as `<(...)` in bash is a pipe of /dev/fd; 200000 bytes are more than a pipe
// holds at once, so only a tool that reads to the end sees the last three.
TEST_F(EndToEndBadInput, ADiskFromBashProcessSubstitutionIsReadToItsEnd) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  write("r.vok",
        "DISK_SHA256 3 6735aed4e1412456e5f71a1c5c6ad47720707ef7062e4f986d94a68f292276a6\n"
        "COPY rom_off=0 d=3 disk_off=199997 len=3\n");
  write("run.sh", "cd \"$(dirname \"$0\")\" || exit 100\n'" + std::string(APPLY_VOK_BINARY) +
                      "' r.vok d1.dsk d2.dsk <(head -c 199997 /dev/zero; printf END) d4.dsk "
                      "d5.dsk d6.dsk d7.dsk d8.dsk --strict -o out.rom >out.txt 2>err.txt\n");
  const std::string script = "/bin/bash '" + path("run.sh").string() + "' </dev/null";
  const int wait_status = std::system(script.c_str());
  ASSERT_TRUE(WIFEXITED(wait_status)) << wait_status;
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << read("err.txt");
  EXPECT_EQ(read("err.txt"), "");
  EXPECT_EQ(read("out.rom"), "END");
  EXPECT_NE(read("out.txt").find(
                "actual  : 6735aed4e1412456e5f71a1c5c6ad47720707ef7062e4f986d94a68f292276a6"),
            std::string::npos)
      << read("out.txt");
}

// ---------------------------------------------------------------------------------------
// Recipes that are odd as a whole.

TEST_F(EndToEndBadInput, RecipesOfCommentsAndWhiteSpaceHaveNoRecords) {
  const std::pair<const char*, std::string> rows[] = {
      {"comments holding a NUL byte and invalid UTF-8",
       "# a NUL " + std::string(1, '\0') + " here\n#\xff\xfe\xc0\xaf\n\t# \xed\xa0\x80 indented\n"},
      {"comments with CR and CR LF line ends", "VOKv1\r# one\r\n# two\r\r\n# three"},
      {"white space only, no-break spaces included", " \t\n\r\n\xc2\xa0\xe3\x80\x80\n\n"},
      {"a hundred thousand comment lines",
       [] {
         std::string text;
         for (int i = 0; i < 100000; ++i) text += "# COPY rom_off=0 d=1 disk_off=0 len=1\n";
         return text;
       }()},
  };
  for (const auto& [name, recipe] : rows) {
    SCOPED_TRACE(name);
    write("r.vok", recipe);
    const std::set<std::string> before = listing();
    const RunResult result = run(command("r.vok", {"-v", "-o", "out/x.rom"}));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, no_records);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(listing(), before);
  }
}

struct WholeRecipeRow {
  const char* name;
  std::string recipe;
  std::string err;  // standard error, exactly
};

const std::string fffd = "\xef\xbf\xbd";

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The tool prints the rejected line whole, NUL bytes and replacement characters included.
TEST_F(EndToEndBadInput, ARecipeWithAMarkANulOrInvalidUtf8FailsShowingTheLineAsRead) {
  // Each of these bytes or cut-off sequences is one ill-formed subpart: E2 82 is cut short,
  // ED cannot be followed by A0, and lone 85 and A0 are neither NEL nor a no-break space.
  const std::string invalid = "\xff\xc0\xaf\xe2\x82\xed\xa0\x80\x85\xa0";
  const std::string nul(1, '\0');
  const std::string record = "RLE rom_off=0 byte=0 len=1\n";
  const WholeRecipeRow rows[] = {
      {"a byte-order mark before the tag", "\xef\xbb\xbfVOKv1\n" + record,
       "apply-vok: r.vok:1: Unknown line: \ufeffVOKv1\n"},
      {"a byte-order mark before a record", "\xef\xbb\xbf" + record,
       "apply-vok: r.vok:1: Unknown line: \ufeffRLE rom_off=0 byte=0 len=1\n"},
      {"a NUL byte inside the tag", record + "VOK" + nul + "v1\n",
       "apply-vok: r.vok:2: Unknown line: VOK" + nul + "v1\n"},
      {"a NUL byte before a keyword", nul + record,
       "apply-vok: r.vok:1: Unknown line: " + nul + "RLE rom_off=0 byte=0 len=1\n"},
      {"invalid UTF-8 throughout", repeated(invalid, 1000),
       "apply-vok: r.vok:1: Unknown line: " + repeated(fffd, 9000) + "\n"},
      {"invalid UTF-8 throughout, with line breaks", repeated(invalid + "\n", 3),
       "apply-vok: r.vok:1: Unknown line: " + repeated(fffd, 9) + "\n"},
  };
  for_each_row(rows, [&](const WholeRecipeRow& row) {
    const RunResult result = run_failing(row.recipe);
    EXPECT_EQ(result.status, 65);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
  });
}

TEST_F(EndToEndBadInput, ANulOrInvalidByteInsideAValueShowsTheWholeValue) {
  const std::string nul(1, '\0');
  const std::pair<std::string, std::vector<std::string>> rows[] = {
      // {recipe, pieces of the diagnostic}
      {"RLE rom_off=0 byte=0" + nul + "1 len=1\n", {"r.vok:1: ", "'byte'", "'0" + nul + "1'"}},
      {"LITERAL rom_off=0 data=aa" + nul + "bb\n", {"r.vok:1: ", "'data'", "'aa" + nul + "bb'"}},
      {"RLE rom_off=0\xff byte=0 len=1\n", {"r.vok:1: ", "'rom_off'", "'0" + fffd + "'"}},
      {"COPY rom_off=0 d=\xc2 disk_off=0 len=1\n", {"r.vok:1: ", "'d'", "'" + fffd + "'"}},
  };
  for (const auto& [recipe, pieces] : rows) {
    SCOPED_TRACE(recipe);
    const RunResult result = run_failing(recipe);
    EXPECT_EQ(result.status, 65);
    expect_one_diagnostic(result, pieces);
  }
}

// One line of 100 MB: the reader sets no limit on the length of a line.
TEST_F(EndToEndBadInput, AnUnknownLineOf100MBIsShownWholeOnOneLine) {
  const std::string line = "HELLO " + std::string(100'000'000, 'x');
  const RunResult result = run_failing(line + "\n" + basic_recipe());
  EXPECT_EQ(result.status, 65);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  EXPECT_TRUE(result.err == "apply-vok: r.vok:1: Unknown line: " + line + "\n")
      << result.err.substr(0, 200) << "... of " << result.err.size() << " bytes";
}

// Rejecting a long line costs about the recipe's own memory, not copies of the line: each
// program rejects a line of 128 MiB (65, with its message) under an address-space limit of
// four times that, where a few copies of the line would leave it out of memory (71).
TEST_F(EndToEndBadInput, ALongLineIsRejectedWithinAFewTimesItsSize) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  constexpr std::size_t size = std::size_t{128} << 20;
  struct Example {
    const char* name;
    std::string line;
    std::string reason;  // what the message says before the text it quotes
  };
  const Example examples[] = {
      {"an unknown line", std::string(size, 'x'), "Unknown line: "},
      {"data with an odd number of digits", "LITERAL rom_off=0 data=" + std::string(size - 1, 'a'),
       "LITERAL: key 'data': odd number of hex digits (" + std::to_string(size - 1) + ") in '"},
      {"data with a bad last digit", "LITERAL rom_off=0 data=" + std::string(size - 2, 'a') + "g",
       "LITERAL: key 'data': character " + std::to_string(size - 1) + " of '"},
  };
  RunOptions limited;
  limited.limits = {{RLIMIT_AS, rlim_t{4} * size}};
  const std::vector<std::string> disks = write_disks();
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    write("r.vok", "VOKv1\n" + example.line + "\n");
    const RunResult applied = run(command("r.vok", {"-o", "out.rom"}), limited);
    EXPECT_EQ(applied.status, 65) << applied.err.substr(0, 200);
    EXPECT_TRUE(applied.err.starts_with("apply-vok: r.vok:2: " + example.reason))
        << applied.err.substr(0, 200);
    std::vector<std::vector<std::string>> vok_runs{
        {"check", "r.vok"}, {"check", "r.vok"}, {"apply", "-o", "out.rom", "r.vok"}};
    vok_runs[1].insert(vok_runs[1].end(), disks.begin(), disks.end());
    vok_runs[2].insert(vok_runs[2].end(), disks.begin(), disks.end());
    for (const std::vector<std::string>& args : vok_runs) {
      SCOPED_TRACE(args[0] + " with " + std::to_string(args.size()) + " arguments");
      const RunResult checked = run_vok(args, dir_, limited);
      EXPECT_EQ(checked.status, 65) << checked.err.substr(0, 200);
      EXPECT_TRUE(checked.err.starts_with("r.vok:2: error: " + example.reason)) << checked.err;
    }
    EXPECT_FALSE(exists("out.rom"));
  }
}

TEST_F(EndToEndBadInput, ALiteralLineOf100MBBuilds) {
  std::string recipe = "LITERAL rom_off=0 data=";
  recipe.reserve(recipe.size() + 100'000'001);
  for (int i = 0; i < 50'000'000; ++i) recipe += "a5";
  recipe += "\n";
  write("r.vok", recipe);
  const RunResult result = run(command("r.vok", {"-o", "out.rom"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "Wrote out.rom (50,000,000 bytes).\n"
            "ROM SHA256     | expected: (not in file)\n"
            "                 actual  : "
            "900176d49b757aa13d1a1476ef42c1bf572b7f1fffd5f13ad4ae032b931623ef\n");
  EXPECT_TRUE(read("out.rom") == std::string(50'000'000, '\xa5'));
}

}  // namespace
}  // namespace vok::testing_support
