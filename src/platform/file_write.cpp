// FileWrite: chunks written by io_uring's workers in windows while the caller hashes, past the
// page cache where the file system takes it, or on this thread where no ring is had.

#include "platform/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/file_identity.h"
#include "platform/write_chunks.h"

#if APPLY_VOK_IO_URING
#include <liburing.h>
#endif

namespace vok {
namespace {

// The descriptor that chunk `index` is written through: `fd`, or an invalid one for the
// chunk a test makes fail.
int fd_for(int fd, std::size_t index, const WriteChunking& chunking) {
  return chunking.failing_chunk == index ? -1 : fd;
}

// Writes bytes[from, to) a chunk at a time, in order: with pwrite() at the bytes' offsets
// when `positioned`, else with write() (pipes and devices have no offsets). Returns 0 or the
// errno of the first failure; a call that writes nothing is a failure (EIO), never a loop.
// `front` follows the bytes that are in the file.
int write_in_order(int fd, std::span<const std::uint8_t> bytes, std::size_t& front, std::size_t to,
                   bool positioned, const WriteChunking& chunking) {
  while (front < to) {
    const std::size_t index = front / chunking.chunk_size;
    const std::size_t end = std::min(to, (index + 1) * chunking.chunk_size);
    const int target = fd_for(fd, index, chunking);
    const ssize_t wrote =
        positioned ? ::pwrite(target, bytes.data() + front, end - front, static_cast<off_t>(front))
                   : ::write(target, bytes.data() + front, end - front);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return EIO;
    front += static_cast<std::size_t>(wrote);
  }
  return 0;
}

#if APPLY_VOK_IO_URING
// The unit of writes that bypass the cache: memory, file offsets and lengths all fall on it.
// 4 KiB covers the logical blocks of the disks in use; a file system that wants more says
// EINVAL, and the bytes then go through the cache.
constexpr std::size_t direct_block = 4096;

// Turns O_DIRECT on for `fd` when `bytes` start on a block boundary and hold a whole block.
// Returns the length of the whole blocks at the front, or 0 (the flag untouched) when the
// bytes or the file system do not allow it, or the descriptor has the flag already (its
// owner set it, and turning it off would change the flags it finds afterwards).
std::size_t bypass_cache(int fd, std::span<const std::uint8_t> bytes) {
  const std::size_t whole = bytes.size() / direct_block * direct_block;
  if (whole == 0 || reinterpret_cast<std::uintptr_t>(bytes.data()) % direct_block != 0) return 0;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_DIRECT) != 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) {
    return 0;
  }
  return whole;
}
#endif

// Turns O_DIRECT off again; false (errno set) when the system refuses.
bool use_cache(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

}  // namespace

WindowOutcome settle_window(std::span<const int> results, std::size_t window_start,
                            std::size_t window_end, std::size_t chunk_size) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::size_t offset = window_start + i * chunk_size;
    const std::size_t length = std::min(chunk_size, window_end - offset);
    const int result = results[i];
    if (result >= 0 && static_cast<std::size_t>(result) == length) continue;
    // A short chunk, or one canceled behind it, is resumed from where the file ends.
    if (result >= 0) return {offset + static_cast<std::size_t>(result), 0};
    return {offset, result == -ECANCELED ? 0 : -result};
  }
  return {window_end, 0};
}

#if APPLY_VOK_IO_URING

// The chunks of the bytes go through one ring as one linked chain per window: the kernel
// writes a chain's chunks one after the other and cancels those behind a failed or short
// one, and the next chain is submitted only when the previous one has fully completed. So
// the file only ever grows from its front.
struct FileWrite::Ring {
  io_uring ring;
  std::size_t start = 0;  // the window in flight: bytes [start, end)
  std::size_t end = 0;
  std::vector<int> results;  // per chunk of the window: bytes written, or -errno
  std::size_t waiting = 0;   // completions still to come
  bool usable = true;        // false once the kernel took only part of a chain
  bool live = false;         // the ring was made

  ~Ring() {
    if (!live) return;
    // The kernel may still be reading the bytes: they must outlive its work.
    while (waiting > 0) {
      io_uring_cqe* completion = nullptr;
      const int waited = io_uring_wait_cqe(&ring, &completion);
      if (waited == -EINTR) continue;
      if (waited < 0) break;  // the ring is gone; exiting it below ends the kernel's work
      io_uring_cqe_seen(&ring, completion);
      --waiting;
    }
    io_uring_queue_exit(&ring);
  }
};

namespace {

// Queues chunk `i` of the window; false when the ring has no free entry.
bool queue_chunk(FileWrite::Ring& r, int fd, std::span<const std::uint8_t> bytes, std::size_t i,
                 const WriteChunking& chunking) {
  io_uring_sqe* entry = io_uring_get_sqe(&r.ring);
  if (entry == nullptr) return false;
  const std::size_t offset = r.start + i * chunking.chunk_size;
  const std::size_t length = std::min(chunking.chunk_size, r.end - offset);
  io_uring_prep_write(entry, fd_for(fd, offset / chunking.chunk_size, chunking),
                      bytes.data() + offset, static_cast<unsigned>(length), offset);
  // Copied in a kernel worker, not at submission; linked, so that one worker writes the
  // chunks in order and a failure cancels everything behind it.
  io_uring_sqe_set_flags(entry, IOSQE_ASYNC | IOSQE_IO_LINK);
  io_uring_sqe_set_data64(entry, i);
  return true;
}

// Submits the chain of the window that starts at `start`; the ring is marked unusable (the
// rest left to pwrite) when the kernel takes only part of it.
void submit_window(FileWrite::Ring& r, int fd, std::span<const std::uint8_t> bytes,
                   std::size_t start, const WriteChunking& chunking) {
  r.start = start;
  r.end = std::min(bytes.size(), start + chunking.window * chunking.chunk_size);
  r.results.assign((r.end - r.start + chunking.chunk_size - 1) / chunking.chunk_size, -ECANCELED);
  // A chunk that finds no entry ends the chain there: the rest goes with pwrite().
  for (std::size_t i = 0; i < r.results.size() && queue_chunk(r, fd, bytes, i, chunking); ++i) {
  }
  int submitted;
  do {
    submitted = io_uring_submit(&r.ring);
  } while (submitted == -EINTR);
  r.waiting = submitted < 0 ? 0 : static_cast<std::size_t>(submitted);
  // Entries the kernel did not take stay queued; they must never go in later.
  if (r.waiting < r.results.size()) r.usable = false;
}

// Records one chunk's result. Returns the front: the end of the chunks written whole from
// `front` on.
std::size_t take(FileWrite::Ring& r, io_uring_cqe* completion, std::size_t front,
                 const WriteChunking& chunking) {
  r.results[io_uring_cqe_get_data64(completion)] = completion->res;
  io_uring_cqe_seen(&r.ring, completion);
  --r.waiting;
  for (std::size_t i = (front - r.start) / chunking.chunk_size; i < r.results.size(); ++i) {
    const std::size_t length = std::min(chunking.chunk_size, r.end - front);
    if (r.results[i] < 0 || static_cast<std::size_t>(r.results[i]) != length) break;
    front += length;
  }
  return front;
}

}  // namespace

// The write-back requests in flight, on a ring of their own.
struct Writeback::Ring {
  static constexpr unsigned entries = 64;
  io_uring ring;
  unsigned waiting = 0;

  ~Ring() {
    for (; waiting > 0; --waiting) {
      io_uring_cqe* completion = nullptr;
      int waited = 0;
      do {
        waited = io_uring_wait_cqe(&ring, &completion);
      } while (waited == -EINTR);
      if (waited < 0) break;
      io_uring_cqe_seen(&ring, completion);
    }
    io_uring_queue_exit(&ring);
  }

  // Takes the completions that are in, and waits for one when every entry is in flight.
  void reap() {
    io_uring_cqe* completion = nullptr;
    while (waiting > 0) {
      const bool full = waiting == entries;
      const int got =
          full ? io_uring_wait_cqe(&ring, &completion) : io_uring_peek_cqe(&ring, &completion);
      if (got == -EINTR) continue;
      if (got < 0) return;
      io_uring_cqe_seen(&ring, completion);
      --waiting;
    }
  }
};

Writeback::Writeback(int fd, bool drop_behind) : fd_(fd), drop_behind_(drop_behind) {
  auto ring = std::make_unique<Ring>();
  if (io_uring_queue_init(Ring::entries, &ring->ring, 0) == 0) ring_ = std::move(ring);
}

Writeback::~Writeback() = default;

void Writeback::start(std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t drop = drop_to(offset);
  if (ring_) {
    ring_->reap();
    const unsigned wanted = drop > dropped_ ? 3 : 1;
    if (ring_->waiting + wanted <= Ring::entries &&
        io_uring_sq_space_left(&ring_->ring) >= wanted) {
      // Run by a worker at once: the calls would only wait for the device here.
      io_uring_sqe* entry = io_uring_get_sqe(&ring_->ring);
      io_uring_prep_sync_file_range(entry, fd_, static_cast<unsigned>(length), offset,
                                    SYNC_FILE_RANGE_WRITE);
      io_uring_sqe_set_flags(entry, IOSQE_ASYNC);
      if (wanted == 3) {
        // The pages behind go once on the disk: the wait for their write-back, then the
        // advice, linked so that the advice follows.
        io_uring_sqe* wait = io_uring_get_sqe(&ring_->ring);
        io_uring_prep_sync_file_range(
            wait, fd_, static_cast<unsigned>(drop - dropped_), dropped_,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        io_uring_sqe_set_flags(wait, IOSQE_ASYNC | IOSQE_IO_LINK);
        io_uring_sqe* advise = io_uring_get_sqe(&ring_->ring);
        io_uring_prep_fadvise(advise, fd_, dropped_, static_cast<off_t>(drop - dropped_),
                              POSIX_FADV_DONTNEED);
      }
      const int submitted = io_uring_submit(&ring_->ring);
      if (submitted > 0) ring_->waiting += static_cast<unsigned>(submitted);
      if (submitted == static_cast<int>(wanted)) {
        if (wanted == 3) dropped_ = drop;
        return;
      }
    }
  }
  start_here(offset, length);
}

#else

struct FileWrite::Ring {};
struct Writeback::Ring {};

Writeback::Writeback(int fd, bool drop_behind) : fd_(fd), drop_behind_(drop_behind) {}
Writeback::~Writeback() = default;

void Writeback::start(std::uint64_t offset, std::uint64_t length) { start_here(offset, length); }

#endif

void Writeback::start_here(std::uint64_t offset, std::uint64_t length) {
#if defined(SYNC_FILE_RANGE_WRITE)
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
  const std::uint64_t drop = drop_to(offset);
  if (drop > dropped_) {
    ::sync_file_range(
        fd_, static_cast<off_t>(dropped_), static_cast<off_t>(drop - dropped_),
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(fd_, static_cast<off_t>(dropped_), static_cast<off_t>(drop - dropped_),
                    POSIX_FADV_DONTNEED);
    dropped_ = drop;
  }
#else
  (void)offset;
  (void)length;
#endif
}

FileWrite::FileWrite(int fd, std::span<const std::uint8_t> bytes, Cache cache, Position position)
    : FileWrite(fd, bytes, WriteChunking{}, cache, position) {}

FileWrite::FileWrite(int fd, std::span<const std::uint8_t> bytes, const WriteChunking& chunking,
                     Cache cache, Position position)
    : chunking_(std::make_unique<WriteChunking>(chunking)), fd_(fd), bytes_(bytes) {
  const std::optional<FileIdentity> identity = identity_of_descriptor(fd);
  // Written at offsets from 0: a regular file that the run made or emptied.
  const bool regular = identity && identity->regular && position == Position::start;
#if APPLY_VOK_IO_URING
  // Small buffers gain nothing worth a ring; pipes and devices have no offsets.
  const std::size_t chunks = (bytes.size() + chunking.chunk_size - 1) / chunking.chunk_size;
  if (bytes.size() >= chunking.chunk_size && regular) {
    auto ring = std::make_unique<Ring>();
    ring->live =
        io_uring_queue_init(static_cast<unsigned>(std::min<std::size_t>(chunking.window, chunks)),
                            &ring->ring, 0) == 0;
    if (ring->live) {
      ring_ = std::move(ring);
      if (cache == Cache::bypass) {
        direct_ = bypass_cache(fd_, bytes_);
      }
      submit_window(*ring_, fd_, ring_bytes(), 0, *chunking_);
      return;
    }
  }
#else
  (void)cache;
#endif
  error_ = write_in_order(fd_, bytes_, front_, bytes_.size(), regular, *chunking_);
}

FileWrite::~FileWrite() {
  ring_.reset();  // waits for the kernel's workers
  if (direct_ != 0) use_cache(fd_);
}

std::span<const std::uint8_t> FileWrite::ring_bytes() const {
  return direct_ != 0 ? bytes_.first(direct_) : bytes_;
}

std::size_t FileWrite::written() {
#if APPLY_VOK_IO_URING
  if (ring_) {
    io_uring_cqe* completion = nullptr;
    while (ring_->waiting > 0 && io_uring_peek_cqe(&ring_->ring, &completion) == 0) {
      front_ = std::max(front_, take(*ring_, completion, front_, *chunking_));
    }
  }
#endif
  return front_;
}

// Writes ring_bytes() through the ring, a window at a time, and what the kernel leaves
// undone with pwrite(). Returns 0 or the errno of the first failure; front_ is then where the
// file's bytes end.
int FileWrite::finish_ring() {
#if APPLY_VOK_IO_URING
  Ring& r = *ring_;
  const std::span<const std::uint8_t> bytes = ring_bytes();
  for (;;) {
    while (r.waiting > 0) {
      io_uring_cqe* completion = nullptr;
      const int waited = io_uring_wait_cqe(&r.ring, &completion);
      if (waited == -EINTR) continue;
      if (waited < 0) return -waited;
      front_ = std::max(front_, take(r, completion, front_, *chunking_));
    }
    const WindowOutcome outcome = settle_window(r.results, r.start, r.end, chunking_->chunk_size);
    front_ = outcome.written_to;
    if (outcome.error != 0) return outcome.error;
    const std::size_t to = r.usable ? r.end : bytes.size();
    if (const int error = write_in_order(fd_, bytes, front_, to, true, *chunking_); error != 0) {
      return error;
    }
    if (front_ == bytes.size()) return 0;
    submit_window(r, fd_, bytes, front_, *chunking_);
  }
#else
  return 0;
#endif
}

int FileWrite::finish() {
  if (!ring_) return error_;
  int error = finish_ring();
  if (direct_ != 0) {
    direct_ = 0;
    if (!use_cache(fd_)) return errno;
    // A file system that takes the flag but not the writes says EINVAL: the rest goes through
    // the cache from where the file ends.
    if (error == EINVAL) error = 0;
  }
  if (error != 0) return error;
  return write_in_order(fd_, bytes_, front_, bytes_.size(), true, *chunking_);
}

// Far enough behind the write-back's front that its requests have mostly done their work,
// and in steps large enough to cost little.
constexpr std::uint64_t drop_lag = std::uint64_t{64} << 20;

std::uint64_t Writeback::drop_to(std::uint64_t offset) const {
  if (!drop_behind_ || offset < dropped_ + 2 * drop_lag) return dropped_;
  return offset - drop_lag;
}

bool Writeback::worth_dropping(std::uint64_t size) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return false;
  return size >= static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 8;
}

OrderedWrite::OrderedWrite(int fd, Position position) : fd_(fd) {
  const std::optional<FileIdentity> identity = identity_of_descriptor(fd);
  positioned_ = identity && identity->regular && position == Position::start;
}

int OrderedWrite::append(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return error_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t end = std::min(bytes.size(), done + WriteChunking{}.chunk_size);
    const ssize_t wrote =
        positioned_ ? ::pwrite(fd_, bytes.data() + done, end - done, static_cast<off_t>(front_))
                    : ::write(fd_, bytes.data() + done, end - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_ = wrote < 0 ? errno : EIO;
      return error_;
    }
    done += static_cast<std::size_t>(wrote);
    front_ += static_cast<std::uint64_t>(wrote);
  }
  return 0;
}

int write_to_stream(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t front = 0;
  return write_in_order(fd, bytes, front, bytes.size(), false, WriteChunking{});
}

}  // namespace vok
