// FileWrite, the write handle that writes a buffer while the caller works: start, written, finish.

#pragma once

// Writing a buffer into a file while the caller goes on working: the one place where the
// tool hands writes to the kernel's asynchronous interface (io_uring).
//
// Where the kernel says no: io_uring is used when the build has it (CMake option
// APPLY_VOK_IO_URING, on by default) and the kernel grants a ring. A kernel that refuses one
// (ENOSYS on an old kernel, EPERM or io_uring_disabled under a sandbox or sysctl, ENOMEM
// under a locked-memory limit) costs only the overlap: the bytes are written with pwrite()
// or write() on this thread. The bytes in the file and the errors reported are the same
// either way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vok {

struct WriteChunking;  // platform/write_chunks.h

// How the bytes reach the file. Cache::use: through the page cache, as every write goes.
// Cache::bypass, for a file that nothing reads back soon (a recipe, written to be shipped):
// when the kernel's workers write a buffer that starts on a 4 KiB boundary, its whole blocks
// go from memory straight to the disk (O_DIRECT) and only its last partial block through
// the cache. The cache would otherwise take a copy of every byte, made on a core the caller
// is using, into memory the system must first find (the README's figures say how much).
// Where the file system does not take such writes, the bytes go through the cache;
// the bytes in the file and the errors reported are the same either way.
enum class Cache { use, bypass };

// Where the bytes go in the file. Position::start: from offset 0, into a file the run made
// or emptied. Position::current: at the descriptor's own position with write(), as every
// filter writes to standard output, which the commands before and after may share (a
// regular file opened by the shell, appended to or not); nothing then goes to the kernel's
// workers.
enum class Position { start, current };

// One write of all of `bytes` into the file open as `fd`, driven by its caller: the
// constructor starts it, written() tells how far it has got, finish() completes it.
//
// A regular file large enough to be worth it is written by the kernel's workers from
// offset 0, while this thread goes on; anything else (a small buffer, no ring, a device, a
// pipe) is written on this thread before the constructor returns, with pwrite() from offset
// 0 for regular files and write() for the rest.
// The bytes go in order, one write at a time: whatever stops the write part-way (a failing
// device, a full disk, a file size limit, a signal that ends the process) leaves in the file
// the bytes [0, n) exactly and nothing beyond n. (With Cache::bypass, blocks of a write that
// failed may be in the file past n: for a file that a failure removes.)
// The descriptor's file status flags are as they were once finish() returns or the object
// is gone.
// REQUIRES: `bytes` stay valid and unchanged until finish() returns or the object is gone
// (the destructor waits for the kernel).
class FileWrite {
 public:
  FileWrite(int fd, std::span<const std::uint8_t> bytes, Cache cache = Cache::use,
            Position position = Position::start);
  ~FileWrite();
  FileWrite(const FileWrite&) = delete;
  FileWrite& operator=(const FileWrite&) = delete;

  // n such that the bytes [0, n) are in the file; grows as the kernel reports, never waits.
  std::size_t written();

  // Waits for the rest of the write and does what the kernel left undone. Returns 0 when
  // every byte was written, else the errno of the first failure (EIO for a write that makes
  // no progress). Call once.
  int finish();

  struct Ring;  // the kernel's side, in file_write.cpp

 private:
  friend class FileWriteTestHelper;
  FileWrite(int fd, std::span<const std::uint8_t> bytes, const WriteChunking& chunking, Cache cache,
            Position position = Position::start);

  // The bytes that the kernel's workers write: all of them, or the whole blocks that bypass
  // the cache.
  std::span<const std::uint8_t> ring_bytes() const;
  int finish_ring();

  std::unique_ptr<WriteChunking> chunking_;
  std::unique_ptr<Ring> ring_;  // the kernel's workers write; none: this thread wrote
  int fd_;
  std::span<const std::uint8_t> bytes_;
  std::size_t front_ = 0;  // the bytes [0, front_) are in the file
  int error_ = 0;          // of the write done on this thread
  // The bytes [0, direct_) bypass the cache, with O_DIRECT on for fd_ until finish() turns
  // it off and sets this to 0 (or the destructor turns it off); 0: none do.
  std::size_t direct_ = 0;
};

// Writes a file's bytes handed over in order, a stretch at a time, on the caller's thread: a
// regular file from offset 0 with pwrite() (Position::start), anything else, or any file at
// Position::current, with write() at the descriptor's position. What stops it part-way
// leaves in the file the bytes [0, n) exactly, as FileWrite does.
class OrderedWrite {
 public:
  explicit OrderedWrite(int fd, Position position = Position::start);

  // Writes `bytes` after those written so far. Returns 0, or the errno of the first failure
  // (EIO for a write that makes no progress); after a failure, nothing more is written.
  int append(std::span<const std::uint8_t> bytes);
  // How many bytes are in the file.
  std::uint64_t written() const { return front_; }

 private:
  int fd_;
  bool positioned_;
  std::uint64_t front_ = 0;
  int error_ = 0;
};

// Starts the write-back of a file's ranges to its disk on the kernel's workers (io_uring), so
// that the caller never waits for the device's queue meanwhile; where there is no ring,
// with sync_file_range() on this thread, which may. Only advice: a flush reports errors.
// With `drop_behind`, the file's pages some way behind the ranges started are dropped from
// the page cache once written back, for a file so large that keeping it cached would push
// its inputs and the rest of the cache out.
class Writeback {
 public:
  Writeback(int fd, bool drop_behind);
  ~Writeback();  // waits for the requests in flight
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;

  // Starts the write-back of the bytes [offset, offset + length), which follow the ranges
  // started before.
  void start(std::uint64_t offset, std::uint64_t length);

  // Whether a file of `size` bytes is one to drop behind: an eighth of the machine's memory
  // or more.
  static bool worth_dropping(std::uint64_t size);

  struct Ring;  // the kernel's side, in file_write.cpp

 private:
  // The pages behind `offset` that are to go, [dropped_, this): none until far enough.
  std::uint64_t drop_to(std::uint64_t offset) const;
  // start() on this thread, waiting where the calls wait: where there is no ring.
  void start_here(std::uint64_t offset, std::uint64_t length);

  std::unique_ptr<Ring> ring_;
  int fd_;
  bool drop_behind_;
  std::uint64_t dropped_ = 0;  // the pages [0, dropped_) were asked to go
};

// Writes all of `bytes` with write() at the descriptor's own position (standard output
// redirected with >>, a pipe, a terminal). Returns 0 or the errno of the first failure.
int write_to_stream(int fd, std::span<const std::uint8_t> bytes);

}  // namespace vok
