#include "build/overlapped_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/file_descriptor.h"
#include "common/scratch_dir.h"

namespace vok {
namespace {

using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;

// Bytes that differ from chunk to chunk, so that a chunk written at the wrong offset shows.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 20));
  return bytes;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(WriteOverlapped, WritesEveryByteInOrderAndRunsTheOtherWorkOnce) {
  const ScratchDir dir;
  // Below, at, and well past the size from which the image goes through the kernel's
  // workers in chunks (an odd tail included).
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{32} << 20,
                                 (std::size_t{100} << 20) + 7}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes = pattern(size);
    const std::string path = dir / "out.rom";
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    ASSERT_TRUE(file.valid());
    int runs = 0;
    EXPECT_EQ(write_overlapped(file.get(), bytes, [&] { ++runs; }), 0);
    ASSERT_TRUE(file.close());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(read_file(path) == as_text(bytes)) << "the file differs from the bytes";
  }
}

TEST(WriteOverlapped, WritesToAPipeInOrder) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::vector<std::uint8_t> bytes = pattern(40u << 20);
  // A child writes; a pipe has no offsets, so the bytes go the ordinary way.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    int runs = 0;
    const int error = write_overlapped(ends[1], bytes, [&] { ++runs; });
    ::_exit(error == 0 && runs == 1 ? 0 : 1);
  }
  ::close(ends[1]);
  std::string got;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(got == as_text(bytes)) << "the pipe carried other bytes";
}

TEST(WriteOverlapped, ReportsTheFirstFailure) {
  const ScratchDir dir;
  const std::string path = dir / "out.rom";
  // A file size limit makes the kernel refuse the chunks past it with EFBIG.
  const testing_support::ChildResult result = run_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t{8} << 20, rlim_t{8} << 20};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(90);
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    int runs = 0;
    const int error = write_overlapped(file.get(), pattern(64u << 20), [&] { ++runs; });
    std::exit(error == EFBIG && runs == 1 ? 0 : 1);
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
}  // namespace vok
