// End-to-end tests of where `vok apply` puts its image: standard output shared with other
// commands or naming an input, a path that is standard output, and an output name that
// something else takes while the run works (the run held at a known point by a FIFO given
// as disk 1, which it reads after its output is settled).

#include <fcntl.h>
#include <sys/stat.h>

#include "e2e/run_tool.h"
#include "platform/file_descriptor.h"

namespace vok::testing_support {
namespace {

class VokApplyOutput : public ToolTest {
 protected:
  // The basic recipe with the image's digest, so that a wrong image would show.
  static std::string recipe() {
    return std::string("ROM_SHA256 ") + basic_image_sha + "\n" + basic_recipe();
  }
  std::vector<std::string> apply_args(std::vector<std::string> options) const {
    std::vector<std::string> args{"apply"};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& arg : command("r.vok")) args.push_back(arg);
    return args;
  }
  // Runs vok apply through `sh -c`, with the programs' paths in $VOK, in the test's folder.
  RunResult shell(const std::string& script) const {
    RunOptions options;
    options.binary = "/bin/sh";
    return run_tool({"-c", "VOK='" + std::string(VOK_BINARY) + "'; " + script}, dir_, options);
  }
};

// Standard output is written at its own position, as every filter writes: what the commands
// before and after wrote stays around the image, also when the shell opened the file for
// appending.
TEST_F(VokApplyOutput, StandardOutputIsWrittenAtItsPosition) {
  write_disks();
  write("r.vok", recipe());
  const std::string disks = "d1.dsk d2.dsk d3.dsk d4.dsk d5.dsk d6.dsk d7.dsk d8.dsk";
  for (const std::string redirect : {">", ">>"}) {
    write("o.bin", "");
    const RunResult result = shell("{ echo HEADER; \"$VOK\" apply -q -o - r.vok " + disks +
                                   "; echo TRAILER; } " + redirect + " o.bin");
    EXPECT_EQ(result.status, 0) << redirect << result.err;
    EXPECT_EQ(read("o.bin"), "HEADER\n" + basic_image() + "TRAILER\n") << redirect;
  }
}

// Standard output that is one of the inputs is refused before any work (73), whether the
// shell appends to it or opens it for reading and writing; the input is left as it was.
TEST_F(VokApplyOutput, StandardOutputThatIsAnInputIsRefused) {
  write_disks();
  write("r.vok", recipe());
  const std::string disk3 = read("d3.dsk");
  struct Row {
    std::string input;
    int flags;
    std::string role;
  };
  const Row rows[] = {{"d3.dsk", O_WRONLY | O_APPEND, "disk 3"},
                      {"d3.dsk", O_RDWR, "disk 3"},
                      {"r.vok", O_WRONLY | O_APPEND, "the recipe"}};
  for (const Row& row : rows) {
    const FileDescriptor target(::open(path(row.input).c_str(), row.flags));
    ASSERT_TRUE(target.valid());
    RunOptions options;
    options.pass_fds = {{1, target.get()}};
    const RunResult result = run_vok(apply_args({"-q", "-o", "-"}), dir_, options);
    EXPECT_EQ(result.status, 73) << row.input;
    EXPECT_EQ(result.err, "vok: refusing to write the image to standard output, which is " +
                              row.role + " '" + row.input + "'\n");
  }
  EXPECT_EQ(read("d3.dsk"), disk3);
  EXPECT_EQ(read("r.vok"), recipe());
}

// A path that names standard output (/dev/stdout into a pipe) is standard output: the image
// alone goes there, its verdict to standard error; and such a path that names an input is
// refused as '-' would be.
TEST_F(VokApplyOutput, APathThatNamesStandardOutputIsStandardOutput) {
  write_disks();
  write("r.vok", recipe());
  const RunResult piped = run_vok(apply_args({"-o", "/dev/stdout"}), dir_);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, basic_image());
  EXPECT_EQ(piped.err, "image (standard output): OK\n");
  const FileDescriptor appending(::open(path("d2.dsk").c_str(), O_WRONLY | O_APPEND));
  RunOptions options;
  options.pass_fds = {{1, appending.get()}};
  const RunResult refused = run_vok(apply_args({"-o", "/dev/stdout"}), dir_, options);
  EXPECT_EQ(refused.status, 73);
  EXPECT_EQ(read("d2.dsk"), disk_content(2));
}

// A file or a link put under the output's name while the run works is left as it is, and
// the run ends with 73: without -f the name is taken only while it is still free, and with
// -f only the file found at the start is replaced. A link planted there is never followed,
// whether it points at a file elsewhere or at one of the run's own inputs.
TEST_F(VokApplyOutput, AnOutputTakenDuringTheRunIsLeftAsItIs) {
  struct Row {
    const char* name;
    bool exists_at_start;
    std::vector<std::string> options;
    std::string planted_link;  // empty: a file "other" is put there
    std::string message;
  };
  const Row rows[] = {
      {"a file appears", false, {}, "", "created"},
      {"a file appears, -f", false, {"-f"}, "", "created"},
      {"a link to another file appears", false, {}, "victim", "created"},
      {"a link to disk 2 appears, -f", false, {"-f"}, "d2.dsk", "created"},
      {"the file found is replaced by a link, -f", true, {"-f"}, "victim", "replaced"},
  };
  for (const Row& row : rows) {
    fs::remove(path("d1.dsk"));  // the FIFO of the row before
    write_disks();
    write("r.vok", recipe());
    write("victim", "secret");
    fs::remove(path("d1.dsk"));
    ASSERT_EQ(::mkfifo(path("d1.dsk").c_str(), 0600), 0);
    fs::create_directory(path("out"));
    if (row.exists_at_start) write("out/img", "old");
    std::vector<std::string> options = row.options;
    options.insert(options.end(), {"-q", "-o", "out/img"});
    const RunResult result =
        run_vok_held(apply_args(options), dir_, path("d1.dsk"), disk_content(1), [&] {
          if (row.planted_link.empty()) {
            write("planted", "other");
          } else {
            ASSERT_EQ(::symlink(path(row.planted_link).c_str(), path("planted").c_str()), 0);
          }
          fs::rename(path("planted"), path("out/img"));
        });
    EXPECT_EQ(result.status, 73) << row.name;
    EXPECT_EQ(result.err, "vok: output 'out/img' was " + row.message +
                              " meanwhile by something else; it was left as it is\n")
        << row.name;
    EXPECT_EQ(read("victim"), "secret") << row.name;
    EXPECT_EQ(read("d2.dsk"), disk_content(2)) << row.name;
    EXPECT_EQ(fs::is_symlink(path("out/img")), !row.planted_link.empty()) << row.name;
    if (row.planted_link.empty()) {
      EXPECT_EQ(read("out/img"), "other") << row.name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 1)
        << row.name << ": no temporary file is left";
    fs::remove_all(path("out"));
  }
}

}  // namespace
}  // namespace vok::testing_support

namespace vok::testing_support {
namespace {

// A device that accepts writes and fails them later (ext4 on a loop device whose backing
// store, a small tmpfs, fills up): the image is flushed before it takes the output's name,
// so the failure is a write error (74) and the image it was to replace stays whole. Needs
// root, loop devices and mkfs.ext4; skipped without them.
TEST_F(VokApplyOutput, AFailingDeviceKeepsTheReplacedImage) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
  fs::create_directories(path("back"));
  fs::create_directories(path("mnt"));
  const RunResult made = shell(
      "set -e; mount -t tmpfs -o size=6M tmpfs back; truncate -s 64M back/disk.img; "
      "losetup -f --show back/disk.img > back/loop; "
      "mkfs.ext4 -q -O ^has_journal -E nodiscard \"$(cat back/loop)\"; "
      "mount \"$(cat back/loop)\" mnt; head -c 1048576 /dev/urandom > mnt/old.rom; sync");
  const auto tear_down = [&] {
    shell("umount mnt; [ -f back/loop ] && losetup -d \"$(cat back/loop)\"; umount back");
  };
  if (made.status != 0) {
    tear_down();
    GTEST_SKIP() << "no loop device to fail: " << made.err;
  }
  const std::string old_image = read("mnt/old.rom");
  write_disks();
  write("big.vok", "RLE rom_off=0 byte=7 len=16777216\n");  // more than the store holds
  std::vector<std::string> args{"apply", "-q", "-f", "-o", "mnt/old.rom"};
  for (const std::string& arg : command("big.vok")) args.push_back(arg);
  const RunResult result = run_vok(args, dir_);
  EXPECT_EQ(result.status, 74) << result.err;
  EXPECT_TRUE(result.err.starts_with("vok: cannot write image 'mnt/old.rom': ")) << result.err;
  EXPECT_TRUE(read("mnt/old.rom") == old_image) << "the old image is lost";
  EXPECT_EQ(std::distance(fs::directory_iterator(path("mnt")), fs::directory_iterator()), 2)
      << "old.rom and lost+found only";
  tear_down();
}

}  // namespace
}  // namespace vok::testing_support
