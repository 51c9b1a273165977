// Where the built tool puts the image: directories it makes, paths it cannot write, files it
// replaces, and inputs that are pipes.

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

class EndToEndOutput : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    write("b.vok", basic_recipe());
    write_disks();
  }
};

TEST_F(EndToEndOutput, MissingDirectoriesAreCreatedAndThePathIsShownAsPassed) {
  const std::string absolute = (dir_ / "abs" / "deeper" / "out.rom").string();
  const std::pair<std::string, std::string> rows[] = {
      // {the -o argument, where the file lands relative to the directory}
      {"a/b/c/out.rom", "a/b/c/out.rom"},
      {"./here.rom", "here.rom"},
      {"x//y/./z/out.rom", "x/y/z/out.rom"},
      {absolute, "abs/deeper/out.rom"},
  };
  for (const auto& [out, lands] : rows) {
    SCOPED_TRACE(out);
    const RunResult result = run(command("b.vok", {"-o", out}));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read(lands), basic_image());
    EXPECT_NE(result.out.find("Wrote " + out + " (12 bytes).\n"), std::string::npos) << result.out;
  }
}

TEST_F(EndToEndOutput, TheSummaryLineGroupsThousands) {
  write("big.vok", "RLE rom_off=0 byte=0 len=1234567\n");
  const RunResult result = run(command("big.vok", {"-o", "big.rom"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(fs::file_size(path("big.rom")), 1234567u);
  EXPECT_NE(result.out.find("Wrote big.rom (1,234,567 bytes).\n"), std::string::npos) << result.out;
}

struct UnwritableRow {
  const char* name;
  std::string out;
  int status;
  std::string err_contains;
};

TEST_F(EndToEndOutput, AnOutputThatCannotBeCreatedOrWrittenFails) {
  write("blocker", "not a directory");
  fs::create_directory(path("adir"));
  const std::set<std::string> before = listing();
  const UnwritableRow rows[] = {
      {"a file where the directory should be", "blocker/out.rom", 73, "'blocker/out.rom'"},
      {"a file two levels up", "blocker/sub/out.rom", 73, "blocker"},
      {"an existing directory", "adir", 73, "'adir'"},
      {"a directory with a trailing slash", "adir/", 73, "adir"},
      {"the working directory", ".", 73, ""},
      {"an empty path", "", 73, "''"},
      {"a full device", "/dev/full", 74, "No space left on device"},
  };
  for (const UnwritableRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult result = run(command("b.vok", {"-o", row.out}));
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.out.find("Wrote"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("ROM SHA256"), std::string::npos) << result.out;
    ASSERT_EQ(lines_of(result.err).size(), 1u) << result.err;
    EXPECT_TRUE(result.err.starts_with("apply-vok: ")) << result.err;
    EXPECT_NE(result.err.find(row.err_contains), std::string::npos) << result.err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read("blocker"), "not a directory");
  }
}

TEST_F(EndToEndOutput, ALongerExistingOutputIsReplacedWhole) {
  write("out.rom", std::string(5000, '\xaa'));
  const RunResult result = run(command("b.vok", {"-o", "out.rom"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read("out.rom"), basic_image());
}

TEST_F(EndToEndOutput, AnOutputNamingAnInputIsWrittenAfterEveryInputIsRead) {
  // The recipe copies from disk 2, so writing d2.dsk first would spoil the image.
  const char* rows[] = {"d2.dsk", "b.vok", "d8.dsk"};
  for (const char* out : rows) {
    SCOPED_TRACE(out);
    write("b.vok", basic_recipe());
    write_disks();
    const RunResult result = run(command("b.vok", {"-o", out}));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read(out), basic_image());
  }
}

TEST_F(EndToEndOutput, AnOutputThatLinksToADiskReplacesTheDiskAfterEveryInputIsRead) {
  // Disks are mapped from their files; the write empties the file that link2 names, d2.dsk.
  fs::create_symlink("d2.dsk", path("link2"));
  const RunResult result = run(command("b.vok", {"-o", "link2"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(path("link2")));
  EXPECT_EQ(read("d2.dsk"), basic_image());
}

// A disk of 300000 bytes, more than a pipe holds at once: byte i is i mod 251.
std::string pipe_disk() {
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}
constexpr const char* pipe_disk_sha =
    "3c65ea93424a9c362fec0e3a69ea36031e8a358441479dd665cc6110eabe7b08";

// Copies the last ten bytes of disk 4 and lists its digest, so that only a disk read to its
// very end builds and matches.
std::string pipe_recipe() {
  return "DISK_SHA256 4 " + std::string(pipe_disk_sha) +
         "\nCOPY rom_off=0 d=4 disk_off=299990 len=10\n";
}

std::string pipe_image() { return bytes_of({45, 46, 47, 48, 49, 50, 51, 52, 53, 54}); }

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) {
      if (wrote < 0 && errno == EINTR) continue;
      return;  // the reader is gone
    }
    done += static_cast<std::size_t>(wrote);
  }
}

TEST_F(EndToEndOutput, ADiskGivenAsANamedPipeIsReadToItsEnd) {
  write("p.vok", pipe_recipe());
  ASSERT_EQ(::mkfifo(path("disk4.fifo").c_str(), 0600), 0) << std::strerror(errno);
  const std::string fifo = path("disk4.fifo").string();
  std::thread writer([&fifo] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    write_all(fd, pipe_disk());
    ::close(fd);
  });
  const RunResult result = run({"p.vok", "d1.dsk", "d2.dsk", "d3.dsk", "disk4.fifo", "d5.dsk",
                                "d6.dsk", "d7.dsk", "d8.dsk", "--strict", "-o", "out.rom"});
  // Should the tool never have opened the pipe, a reader here releases the writer.
  const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (release >= 0) ::close(release);
  writer.join();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read("out.rom"), pipe_image());
  EXPECT_NE(result.out.find("actual  : " + std::string(pipe_disk_sha)), std::string::npos)
      << result.out;
}

TEST_F(EndToEndOutput, ADiskGivenAsAnInheritedPipeIsReadToItsEnd) {
  write("p.vok", pipe_recipe());
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int write_end = fds[1];
  std::thread writer([write_end] {
    write_all(write_end, pipe_disk());
    ::close(write_end);
  });
  RunOptions options;
  options.pass_fds = {{5, fds[0]}};
  const RunResult result = run({"p.vok", "d1.dsk", "d2.dsk", "d3.dsk", "/dev/fd/5", "d5.dsk",
                                "d6.dsk", "d7.dsk", "d8.dsk", "--strict", "-o", "out.rom"},
                               options);
  ::close(fds[0]);  // a writer still blocked gets EPIPE and ends
  writer.join();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read("out.rom"), pipe_image());
}

// Standard output here is a pipe: the image would go into it, and the report after it.
TEST_F(EndToEndOutput, AnOutputThatIsTheToolsOwnStandardOutputIsRefused) {
  const RunResult result = run(command("b.vok", {"-o", "/dev/stdout"}));
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "apply-vok: output '/dev/stdout' is the tool's own standard output; the report "
            "would corrupt the image\n");
  // The earlier outcomes come first, as before.
  write("empty.vok", "VOKv1\n");
  const RunResult empty = run(command("empty.vok", {"-o", "/dev/stdout"}));
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "ERROR: No records found in VOK; nothing to build.\n");
}

// A device takes both: the digests can be checked without keeping the image.
TEST_F(EndToEndOutput, DevNullAsBothOutputAndStandardOutputStillWorks) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  RunOptions options;
  options.pass_fds = {{1, null_fd}};
  const RunResult result = run(command("b.vok", {"-o", "/dev/null"}), options);
  ::close(null_fd);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace vok::testing_support
