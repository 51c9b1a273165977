// Tests of the input readers: regular files and FIFOs read whole, the failure's wording, the
// cached pages dropped, mapping without room to align, a file changed while read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/address_space.h"
#include "common/child_process.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "common/sanitizers.h"
#include "common/scratch_dir.h"
#include "platform/file_read.h"
#include "platform/file_read_test_helper.h"

namespace vok {
namespace {

using testing_support::failure_of;
using testing_support::limit_address_space_growth;
using testing_support::run_in_child;

using testing_support::ScratchDir;
using testing_support::write_file;

// Bytes of every value, so that nothing is read as text.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

TEST(Read, ReadsARegularFileWhole) {
  ScratchDir dir;
  // Sizes around a page, and one past the 2 MiB at which buffers are laid out differently.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
        (std::size_t{3} << 20) + 5}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string path = dir / ("file" + std::to_string(size));
    const std::string content = pattern(size);
    write_file(path, content);
    const ByteBuffer bytes = read(path, "disk 1");
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(bytes.text() == content);
  }
}

// Writes `content` into the FIFO at `path` from another thread while read() reads it.
ByteBuffer read_through_fifo(const std::string& path, const std::string& content) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    std::size_t done = 0;
    while (fd >= 0 && done < content.size()) {
      const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    if (fd >= 0) ::close(fd);
  });
  ByteBuffer bytes = read(path, "disk 2");
  writer.join();
  return bytes;
}

TEST(Read, ReadsAFifoToItsEnd) {
  ScratchDir dir;
  // Empty, smaller than the first chunk, and several times larger, so that the buffer grows.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{700000}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string content = pattern(size);
    const ByteBuffer bytes = read_through_fifo(dir / ("fifo" + std::to_string(size)), content);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(bytes.text() == content);
  }
}

TEST(Read, FailsWithWhatPathAndReason) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "plain", "x");
  struct Row {
    std::string path;
    const char* what;
    int reason;
  };
  const Row cases[] = {
      {dir / "missing", "disk 3", ENOENT},
      {dir / "folder", "recipe", EISDIR},
      {dir / "plain/below", "disk 8", ENOTDIR},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.path);
    const Failure failure = failure_of([&] { read(row.path, row.what); });
    EXPECT_EQ(failure.status(), exit_status::no_input);
    EXPECT_EQ(std::string(failure.what()), std::string("cannot read ") + row.what + " '" +
                                               row.path + "': " + std::strerror(row.reason));
  }
}

TEST(Read, NamesAPlainFileByDefault) {
  const Failure failure = failure_of([&] { read("/nonexistent/apply-vok/input"); });
  EXPECT_EQ(
      std::string(failure.what()),
      std::string("cannot read file '/nonexistent/apply-vok/input': ") + std::strerror(ENOENT));
}

// Dropping the cached pages of last run's output leaves the file, and anything that is not
// a regular file, exactly as it was.
TEST(DropCachedPages, LeavesTheFileAndOtherPathsUnchanged) {
  ScratchDir dir;
  const std::string file = dir / "out.rom";
  write_file(file, std::string(100000, 'x'));
  const timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  ASSERT_EQ(::mkfifo((dir / "out.fifo").c_str(), 0600), 0);
  const std::string rows[] = {file, dir / "missing.rom", dir / "out.fifo", dir.path().string()};
  for (const std::string& path : rows) drop_cached_pages(path);  // a FIFO must not block
  EXPECT_EQ(testing_support::read_file(file), std::string(100000, 'x'));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1000);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.rom"));
}

// A file too large to read into memory under an address-space limit, with room to map it but
// not to align the mapping, is mapped where the kernel puts it.
TEST(MapOrRead, AFileWithNoRoomToAlignIsStillMapped) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  ScratchDir dir;
  const std::string path = dir / "disk.dsk";
  const std::string content = pattern(std::size_t{8} << 20);
  write_file(path, content);
  const auto child = run_in_child([&] {
    if (!limit_address_space_growth(std::size_t{9} << 20)) ::_exit(3);
    const LoadedFile loaded = map_or_read(path, "disk 1");
    if (!loaded.source) ::_exit(4);  // read, not mapped
    if (!(loaded.bytes.text() == content)) ::_exit(5);
  });
  EXPECT_EQ(child.status, 0) << child.err;
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// A file cut off, grown or rewritten while it is read whole is a failure (66), never a
// shorter or mixed content taken for the file: a recipe cut off in the middle would
// otherwise build a wrong image. The change is made at a known point, after the first read.
TEST(Read, AFileChangedWhileReadFails) {
  struct Row {
    const char* name;
    std::function<void(const std::string& path)> change;
  };
  const Row rows[] = {
      {"cut off", [](const std::string& path) { ::truncate(path.c_str(), 100); }},
      {"grown",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         (void)!::write(fd, "more", 4);
         ::close(fd);
       }},
  };
  // Read on one thread, and a piece a thread (a file large enough).
  for (const int threads : {1, 4}) {
    for (const Row& row : rows) {
      testing_support::ScratchDir dir;
      const std::string path = dir / "r.vok";
      write_file(path, "VOKv1\n" + std::string(std::size_t{20} << 20, '#'));
      bool changed = false;
      set_read_hook([&] {
        if (!std::exchange(changed, true)) row.change(path);
      });
      const Failure failure = failure_of([&] { read(path, "recipe", threads); });
      set_read_hook({});
      EXPECT_EQ(failure.status(), exit_status::no_input) << row.name << threads;
      EXPECT_EQ(failure.message(), "recipe '" + path + "' changed while it was being read")
          << row.name << threads;
    }
  }
}

// A file read a piece a thread holds what it holds read on one thread, whatever its size
// against the pieces.
TEST(Read, APieceAThreadGivesTheSameBytes) {
  testing_support::ScratchDir dir;
  for (const std::size_t size : {std::size_t{8} << 20, (std::size_t{21} << 20) + 5}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + i / 4093);
    write_file(dir / "r.vok", bytes);
    const ByteBuffer read_apart = read(dir / "r.vok", "recipe", 4);
    EXPECT_EQ(read_apart.size(), size);
    EXPECT_TRUE(read_apart.text() == bytes) << size;
  }
}

}  // namespace
}  // namespace vok
