// Tests of FileWrite: every byte in order to files and pipes, prefixes left by limits and
// failures, no io_uring, the front as it grows, the page cache bypassed, the advice pieces.

#include "platform/file_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/magic.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_buffer.h"
#include "common/child_process.h"
#include "common/scratch_dir.h"
#include "platform/file_descriptor.h"
#include "platform/file_write_test_helper.h"
#include "platform/populate_ahead.h"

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

std::string as_text(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

bool direct_flag_on(int fd) { return (::fcntl(fd, F_GETFL) & O_DIRECT) != 0; }

// Bytes in memory that starts on a page boundary, `skew` bytes into it.
struct PlacedBytes {
  ByteBuffer memory;
  std::span<const std::uint8_t> bytes;
};
PlacedBytes placed_pattern(std::size_t size, std::size_t skew) {
  PlacedBytes placed{ByteBuffer::zeroed(size + skew, "the bytes"), {}};
  const std::vector<std::uint8_t> bytes = pattern(size);
  std::copy(bytes.begin(), bytes.end(), placed.memory.data() + skew);
  placed.bytes = {placed.memory.data() + skew, size};
  return placed;
}

// Writes `bytes` whole through a FileWrite, cut as `chunking` says, and returns what
// finish() says.
int write_through(int fd, std::span<const std::uint8_t> bytes, const WriteChunking& chunking = {},
                  Cache cache = Cache::use) {
  return FileWriteTestHelper::start(fd, bytes, chunking, cache)->finish();
}

TEST(FileWrite, WritesEveryByteInOrder) {
  const ScratchDir dir;
  // Below, at, and well past the size from which the image goes through the kernel's
  // workers in chunks (an odd tail included).
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1000}, std::size_t{32} << 20, (std::size_t{100} << 20) + 7}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes = pattern(size);
    const std::string path = dir / "out.rom";
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(FileWrite(file.get(), bytes).finish(), 0);
    ASSERT_TRUE(file.close());
    EXPECT_TRUE(read_file(path) == as_text(bytes)) << "the file differs from the bytes";
  }
}

TEST(FileWrite, WritesToAPipeInOrder) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::vector<std::uint8_t> bytes = pattern(40u << 20);
  // A child writes; a pipe has no offsets, so the bytes go the ordinary way.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    ::_exit(FileWrite(ends[1], bytes).finish() == 0 ? 0 : 1);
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

// A write stopped part-way leaves the bytes [0, n) exactly and nothing beyond n, also when
// it stops past the first chain of chunks that went to the kernel.
struct StopCase {
  const char* name;
  WriteChunking chunking;
  std::size_t size;
  std::size_t limit;   // a file size limit (RLIMIT_FSIZE), or 0 for none
  std::size_t prefix;  // the bytes the file must end up with
  int error;           // what finish() must return
};

std::ostream& operator<<(std::ostream& out, const StopCase& row) { return out << row.name; }

constexpr std::size_t mib = std::size_t{1} << 20;

// With Cache::bypass, the descriptor must also have O_DIRECT off again afterwards.
void expect_prefix_left(const StopCase& row, Cache cache = Cache::use) {
  SCOPED_TRACE(::testing::PrintToString(row));
  const ScratchDir dir;
  const std::string path = dir / "out.rom";
  const PlacedBytes placed = placed_pattern(row.size, 0);
  const testing_support::ChildResult result = run_in_child([&] {
    // Past the limit the kernel refuses with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{row.limit, row.limit};
    if (row.limit != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(90);
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    std::printf("error %d", write_through(file.get(), placed.bytes, row.chunking, cache));
    if (cache == Cache::bypass) std::printf(" flag %d", direct_flag_on(file.get()) ? 1 : 0);
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "error " + std::to_string(row.error) + (cache == Cache::bypass ? " flag 0" : ""));
  const std::string written = read_file(path);
  EXPECT_EQ(written.size(), row.prefix);
  EXPECT_TRUE(written == as_text(placed.bytes).substr(0, row.prefix))
      << "not a prefix of the bytes";
}

TEST(FileWrite, AFileSizeLimitLeavesAPrefix) {
  const WriteChunking tool;
  const WriteChunking small_windows{mib, 4, {}};
  const StopCase cases[] = {
      {"inside the first chunk", tool, 40 * mib + 5, 8 * mib, 8 * mib, EFBIG},
      {"at a chunk boundary", tool, 40 * mib + 5, 32 * mib, 32 * mib, EFBIG},
      {"inside the last chunk", tool, 40 * mib + 5, 40 * mib + 1, 40 * mib + 1, EFBIG},
      {"third window, inside a chunk", small_windows, 16 * mib, 9 * mib + 7, 9 * mib + 7, EFBIG},
      {"last window", small_windows, 16 * mib + 3, 16 * mib, 16 * mib, EFBIG},
  };
  for (const StopCase& row : cases) expect_prefix_left(row);
}

TEST(FileWrite, AFailingChunkLeavesThePrefixBeforeIt) {
  const auto failing = [](std::size_t chunk) { return WriteChunking{mib, 4, chunk}; };
  const StopCase cases[] = {
      {"first chunk", failing(0), 16 * mib, 0, 0, EBADF},
      {"in the first window", failing(2), 16 * mib, 0, 2 * mib, EBADF},
      {"in the third window", failing(9), 16 * mib, 0, 9 * mib, EBADF},
      {"the last, shorter chunk", failing(16), 16 * mib + 100, 0, 16 * mib, EBADF},
      {"one chunk of the tool's size", {32 * mib, 1024, 1}, 80 * mib, 0, 32 * mib, EBADF},
  };
  for (const StopCase& row : cases) expect_prefix_left(row);
}

// Makes the kernel fail system call `number` with `refusal` in this process from now on.
// Returns whether the filter went in.
bool refuse_system_call(unsigned number, int refusal) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(refusal)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes the kernel refuse io_uring to this process from now on, as an old kernel (ENOSYS),
// a sandbox or the io_uring_disabled setting (EPERM) does. Returns whether it took effect.
bool refuse_io_uring(int refusal) {
  if (!refuse_system_call(__NR_io_uring_setup, refusal)) return false;
  char params[120] = {};
  return ::syscall(__NR_io_uring_setup, 1, params) == -1 && errno == refusal;
}

// Where the kernel refuses its workers, every byte is still written, in order; memory advised
// ahead comes at first touch, zero as ever.
TEST(FileWrite, WritesEverythingWhereTheKernelRefusesIoUring) {
  const ScratchDir dir;
  const std::string path = dir / "out.rom";
  const std::vector<std::uint8_t> bytes = pattern(40 * mib + 3);
  for (const int refusal : {ENOSYS, EPERM}) {
    SCOPED_TRACE(refusal);
    const testing_support::ChildResult result = run_in_child([&] {
      if (!refuse_io_uring(refusal)) std::exit(90);
      FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
      const int error = FileWrite(file.get(), bytes).finish();
      ByteBuffer memory = ByteBuffer::zeroed(16 * mib, "memory");
      PopulateAhead(memory.bytes()).wait();
      const bool zero = std::all_of(memory.data(), memory.data() + memory.size(),
                                    [](std::uint8_t b) { return b == 0; });
      std::printf("error %d, zero %d", error, zero ? 1 : 0);
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "error 0, zero 1");
    EXPECT_TRUE(read_file(path) == as_text(bytes)) << "the file differs from the bytes";
  }
}

// The front written() tells is always in the file already, grows in order while the caller
// goes on, and reaches the end by finish(). Several windows of small chunks, a short tail,
// and the sizes below one chunk that are written before the constructor returns.
TEST(FileWrite, TellsTheFrontInTheFileAsItGrows) {
  const ScratchDir dir;
  const std::string path = dir / "out.rom";
  const WriteChunking chunking{16384, 3, std::nullopt};
  for (const std::size_t size :
       {std::size_t{100}, std::size_t{50000}, (std::size_t{1} << 20) + 5}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes = pattern(size);
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666));
    ASSERT_TRUE(file.valid());
    std::vector<std::size_t> fronts{0};
    bool front_missing = false;
    const auto look = [&](std::size_t n) {
      if (n == fronts.back()) return;
      // The bytes between the last front and this one must be in the file already.
      const std::size_t from = fronts.back();
      fronts.push_back(n);
      std::vector<std::uint8_t> there(n - from);
      const ssize_t got = ::pread(file.get(), there.data(), there.size(), static_cast<off_t>(from));
      if (got != static_cast<ssize_t>(there.size()) ||
          !std::equal(there.begin(), there.end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from))) {
        front_missing = true;
      }
    };
    const std::unique_ptr<FileWrite> write =
        FileWriteTestHelper::start(file.get(), bytes, chunking);
    for (int i = 0; i < 2000 && fronts.back() < size; ++i) {
      look(write->written());
      ::usleep(50);
    }
    const std::size_t heard_before_finish = fronts.size() - 1;
    EXPECT_EQ(write->finish(), 0);
    look(write->written());
    EXPECT_FALSE(front_missing) << "a front was told before its bytes were in the file";
    EXPECT_TRUE(std::is_sorted(fronts.begin(), fronts.end()));
    EXPECT_EQ(fronts.back(), size);
    if (size > chunking.chunk_size) {
      EXPECT_GT(heard_before_finish, 0u);
    }
    ASSERT_TRUE(file.close());
    EXPECT_TRUE(read_file(path) == as_text(bytes));
  }
}

// Whether files in `dir` take writes that bypass the cache (not tmpfs before Linux 6.6).
bool takes_direct_writes(const std::string& dir) {
  const std::string path = dir + "/probe";
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  const int flags = ::fcntl(file.get(), F_GETFL);
  const bool takes = flags >= 0 && ::fcntl(file.get(), F_SETFL, flags | O_DIRECT) == 0;
  ::unlink(path.c_str());
  return takes;
}

// With the cache bypassed, the file gets the same bytes: the whole blocks at the front go
// straight to the disk where the memory and the file system allow it, the rest through the
// cache, and the descriptor's flags are as they were afterwards.
TEST(FileWrite, BypassingTheCacheWritesTheSameBytes) {
  const ScratchDir dir;
  const bool direct = takes_direct_writes(dir.path().string());
  constexpr std::size_t block = 4096;
  struct Row {
    const char* name;
    std::size_t chunk;
    std::size_t size;
    std::size_t skew;       // of the bytes from a page boundary
    std::size_t bypassing;  // where the file system takes such writes
  };
  const Row cases[] = {
      {"whole blocks", mib, 3 * mib, 0, 3 * mib},
      {"a partial last block", mib, 3 * mib + 100, 0, 3 * mib},
      {"a short last chunk", mib, 2 * mib + block + 5, 0, 2 * mib + block},
      {"memory off a block boundary", mib, 3 * mib, 1, 0},
      {"chunks that split blocks: the file system refuses, the cache takes the rest", mib + 1,
       3 * mib + 7, 0, 3 * mib},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    const PlacedBytes placed = placed_pattern(row.size, row.skew);
    const std::string path = dir / "out.vok";
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    ASSERT_TRUE(file.valid());
    const std::unique_ptr<FileWrite> write =
        FileWriteTestHelper::start(file.get(), placed.bytes, {row.chunk, 2, {}}, Cache::bypass);
    if (direct && FileWriteTestHelper::in_kernel(*write)) {
      EXPECT_EQ(FileWriteTestHelper::bypassing(*write), row.bypassing);
    }
    EXPECT_EQ(write->finish(), 0);
    EXPECT_FALSE(direct_flag_on(file.get()));
    ASSERT_TRUE(file.close());
    EXPECT_TRUE(read_file(path) == as_text(placed.bytes)) << "the file differs from the bytes";
  }
}

// A write that bypasses the cache and is stopped part-way reports why, and leaves a prefix of
// the bytes; a write never finished leaves the descriptor's flags as they were.
TEST(FileWrite, BypassingTheCacheReportsWhatStopsItAndRestoresTheFlags) {
  const ScratchDir dir;
  const std::string path = dir / "out.vok";
  const PlacedBytes placed = placed_pattern(8 * mib + 10, 0);
  for (const std::size_t limit : {3 * mib, 3 * mib + 7, 8 * mib + 5}) {
    SCOPED_TRACE(limit);
    const testing_support::ChildResult result = run_in_child([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) std::exit(90);
      FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
      const int error =
          FileWriteTestHelper::start(file.get(), placed.bytes, {mib, 4, {}}, Cache::bypass)
              ->finish();
      std::printf("error %d", error);
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "error " + std::to_string(EFBIG));
    const std::string written = read_file(path);
    EXPECT_LE(written.size(), limit);
    EXPECT_TRUE(written == as_text(placed.bytes).substr(0, written.size()))
        << "not a prefix of the bytes";
  }
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  FileWriteTestHelper::start(file.get(), placed.bytes, {mib, 4, {}}, Cache::bypass).reset();
  EXPECT_FALSE(direct_flag_on(file.get()));
}

// The tool's own chunking with the cache bypassed, at sizes around one chunk and one block:
// the same bytes, and the flag off afterwards.
TEST(FileWrite, BypassingTheCacheAtTheToolsChunkSize) {
  const ScratchDir dir;
  for (const std::size_t size :
       {32 * mib - 1, 32 * mib, 32 * mib + 1, 32 * mib + 4095, 32 * mib + 4096, 64 * mib + 4097}) {
    SCOPED_TRACE(size);
    const PlacedBytes placed = placed_pattern(size, 0);
    const std::string path = dir / "out.vok";
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(FileWriteTestHelper::start(file.get(), placed.bytes, {}, Cache::bypass)->finish(), 0);
    EXPECT_FALSE(direct_flag_on(file.get()));
    ASSERT_TRUE(file.close());
    EXPECT_TRUE(read_file(path) == as_text(placed.bytes));
  }
}

// Stops with the cache bypassed that the rows above do not reach: a direct write cut short on
// a block boundary (resumed past the cache's back), and a failing chunk. Exactly the prefix.
TEST(FileWrite, BypassingTheCacheStopsAtTheSamePrefix) {
  constexpr std::size_t size = 8 * mib + 10;
  const StopCase rows[] = {
      {"a direct write cut on a block boundary",
       {mib, 4, {}},
       size,
       3 * mib + 8192,
       3 * mib + 8192,
       EFBIG},
      {"failing chunk 5", {mib, 4, 5}, size, 0, 5 * mib, EBADF},
      {"failing chunk 0", {mib, 4, 0}, size, 0, 0, EBADF},
  };
  for (const StopCase& row : rows) expect_prefix_left(row, Cache::bypass);
}

// The kernel makes the ring but takes no submission: everything goes with pwrite() on this
// thread, the whole blocks still past the cache, and the file gets the same bytes.
TEST(FileWrite, BypassingTheCacheWhereTheRingTakesNothing) {
  const ScratchDir dir;
  const std::string path = dir / "out.vok";
  const PlacedBytes placed = placed_pattern(8 * mib + 10, 0);
  const testing_support::ChildResult result = run_in_child([&] {
    if (!refuse_system_call(__NR_io_uring_enter, ENOMEM)) std::exit(90);
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    const int error =
        FileWriteTestHelper::start(file.get(), placed.bytes, {mib, 4, {}}, Cache::bypass)->finish();
    std::printf("error %d flag %d", error, direct_flag_on(file.get()) ? 1 : 0);
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "error 0 flag 0");
  EXPECT_TRUE(read_file(path) == as_text(placed.bytes));
}

// A descriptor that bypasses the cache already keeps doing so: finish() leaves its flags as
// they were.
TEST(FileWrite, BypassingTheCacheKeepsAFlagThatWasOn) {
  const ScratchDir dir;
  if (!takes_direct_writes(dir.path().string())) GTEST_SKIP() << "no O_DIRECT here";
  const PlacedBytes placed = placed_pattern(3 * mib, 0);  // whole blocks: O_DIRECT takes them
  const std::string path = dir / "out.vok";
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0666));
  ASSERT_TRUE(file.valid());
  EXPECT_EQ(
      FileWriteTestHelper::start(file.get(), placed.bytes, {mib, 2, {}}, Cache::bypass)->finish(),
      0);
  EXPECT_TRUE(direct_flag_on(file.get())) << "finish() turned off a flag it did not turn on";
}

TEST(SettleWindow, ResumesAtTheFirstUnwrittenByteOrStopsAtTheFirstError) {
  struct Row {
    const char* name;
    std::vector<int> results;  // chunks of 10 bytes from offset 100; the window ends at 135
    WindowOutcome outcome;
  };
  const Row cases[] = {
      {"all written", {10, 10, 10, 5}, {135, 0}},
      {"short, then canceled", {10, 4, -ECANCELED, -ECANCELED}, {114, 0}},
      {"nothing of a chunk written", {10, 0, -ECANCELED, -ECANCELED}, {110, 0}},
      {"short last chunk", {10, 10, 10, 3}, {133, 0}},
      {"failed", {10, 10, -ENOSPC, -ECANCELED}, {120, ENOSPC}},
      {"first failed", {-EIO, -ECANCELED, -ECANCELED, -ECANCELED}, {100, EIO}},
      {"never submitted", {10, -ECANCELED, -ECANCELED, -ECANCELED}, {110, 0}},
  };
  for (const Row& row : cases) {
    const WindowOutcome outcome = settle_window(row.results, 100, 135, 10);
    EXPECT_EQ(outcome.written_to, row.outcome.written_to) << row.name;
    EXPECT_EQ(outcome.error, row.outcome.error) << row.name;
  }
}

TEST(AdvicePieces, CoverTheImageInPiecesBelowTwoGiB) {
  constexpr std::size_t gib = std::size_t{1} << 30;
  struct Row {
    std::size_t size;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
  };
  const Row cases[] = {
      {0, {}},
      {8 * mib, {{0, 8 * mib}}},
      {gib, {{0, gib}}},
      {4 * gib, {{0, gib}, {gib, gib}, {2 * gib, gib}, {3 * gib, gib}}},
      {4 * gib + 5, {{0, gib}, {gib, gib}, {2 * gib, gib}, {3 * gib, gib}, {4 * gib, 5}}},
  };
  for (const Row& row : cases) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (const AdvicePiece& piece : advice_pieces(row.size)) {
      pieces.emplace_back(piece.offset, piece.length);
    }
    EXPECT_EQ(pieces, row.pieces) << row.size;
  }
}

// The stretches of an image handed over in order end up in order: at offsets in a regular
// file, at the descriptor's position in a file that already holds something (standard
// output appended to) and in a pipe; a failure stops it for good.
TEST(OrderedWrite, WritesStretchesInOrderWhereverTheFileStands) {
  ScratchDir dir;
  const std::vector<std::uint8_t> bytes = pattern(3 * mib + 17);
  const auto write_all = [&](int fd, Position position) {
    OrderedWrite out(fd, position);
    for (std::size_t at = 0; at < bytes.size(); at += mib) {
      const std::size_t size = std::min(mib, bytes.size() - at);
      EXPECT_EQ(out.append({bytes.data() + at, size}), 0);
      EXPECT_EQ(out.written(), at + size);
    }
  };
  {
    FileDescriptor file(::open((dir / "a.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    write_all(file.get(), Position::start);
  }
  EXPECT_TRUE(read_file(dir / "a.bin") == as_text(bytes));
  {
    FileDescriptor file(::open((dir / "b.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_EQ(::write(file.get(), "HEAD", 4), 4);
    write_all(file.get(), Position::current);
  }
  EXPECT_TRUE(read_file(dir / "b.bin") == "HEAD" + as_text(bytes));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor reader(ends[0]);
  std::string piped;
  {
    FileDescriptor writer(ends[1]);
    std::thread drain([&] {
      char buffer[65536];
      for (ssize_t got; (got = ::read(reader.get(), buffer, sizeof buffer)) > 0;) {
        piped.append(buffer, static_cast<std::size_t>(got));
      }
    });
    write_all(writer.get(), Position::start);
    writer.close();
    drain.join();
  }
  EXPECT_TRUE(piped == as_text(bytes));
  FileDescriptor read_only(::open((dir / "a.bin").c_str(), O_RDONLY));
  OrderedWrite failing(read_only.get());
  EXPECT_EQ(failing.append(bytes), EBADF);
  EXPECT_EQ(failing.append(bytes), EBADF);
  EXPECT_EQ(failing.written(), 0u);
}

// A file dropped behind keeps every byte, and where the file system lets cached pages go,
// its front is no longer in the page cache once the write-back is done.
TEST(Writeback, DroppingBehindKeepsTheBytesAndLetsTheFrontGo) {
  ScratchDir dir;
  const std::string path = dir / "big.bin";
  const std::vector<std::uint8_t> bytes = pattern(320 * mib);
  {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    Writeback writeback(file.get(), true);
    OrderedWrite out(file.get());
    for (std::size_t at = 0; at < bytes.size(); at += mib) {
      ASSERT_EQ(out.append({bytes.data() + at, mib}), 0);
      writeback.start(at, mib);
    }
  }
  EXPECT_TRUE(read_file(path) == as_text(bytes));
  struct statfs where {};
  ASSERT_EQ(::statfs(path.c_str(), &where), 0);
  if (where.f_type == TMPFS_MAGIC) GTEST_SKIP() << "tmpfs keeps its pages";
  // Read back above, so evict-and-look would prove nothing: write it again, then look.
  {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC));
    Writeback writeback(file.get(), true);
    OrderedWrite out(file.get());
    for (std::size_t at = 0; at < bytes.size(); at += mib) {
      ASSERT_EQ(out.append({bytes.data() + at, mib}), 0);
      writeback.start(at, mib);
    }
  }
  FileDescriptor file(::open(path.c_str(), O_RDONLY));
  void* mapped = ::mmap(nullptr, 64 * mib, PROT_READ, MAP_SHARED, file.get(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  std::vector<unsigned char> resident(64 * mib / 4096);
  ASSERT_EQ(::mincore(mapped, 64 * mib, resident.data()), 0);
  ::munmap(mapped, 64 * mib);
  const auto cached = std::count_if(resident.begin(), resident.end(),
                                    [](unsigned char page) { return (page & 1) != 0; });
  EXPECT_LT(cached, static_cast<std::ptrdiff_t>(resident.size() / 2));
}

}  // namespace
}  // namespace vok
