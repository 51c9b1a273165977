#include "build/overlapped_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#if __has_include(<liburing.h>)
#include <liburing.h>
#define APPLY_VOK_HAVE_URING 1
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
int write_in_order(int fd, std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
                   bool positioned, const WriteChunking& chunking) {
  while (from < to) {
    const std::size_t index = from / chunking.chunk_size;
    const std::size_t end = std::min(to, (index + 1) * chunking.chunk_size);
    const int target = fd_for(fd, index, chunking);
    const ssize_t wrote =
        positioned ? ::pwrite(target, bytes.data() + from, end - from, static_cast<off_t>(from))
                   : ::write(target, bytes.data() + from, end - from);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return EIO;
    from += static_cast<std::size_t>(wrote);
  }
  return 0;
}

#ifdef APPLY_VOK_HAVE_URING

// The chunks of the bytes go through one ring as one linked chain per window: the kernel
// writes a chain's chunks one after the other and cancels those behind a failed or short
// one, and the next chain is submitted only when the previous one has fully completed. So
// the file only ever grows from its front.
class ChunkWriter {
 public:
  ChunkWriter(io_uring& ring, int fd, std::span<const std::uint8_t> bytes,
              const WriteChunking& chunking)
      : ring_(ring), fd_(fd), bytes_(bytes), chunking_(chunking) {}

  // Submits the chain of the window that starts at `start`; the ring is given up (and the
  // rest left to pwrite) when the kernel takes only part of it.
  void submit_window(std::size_t start) {
    start_ = start;
    end_ = std::min(bytes_.size(), start + chunking_.window * chunking_.chunk_size);
    results_.assign((end_ - start_ + chunking_.chunk_size - 1) / chunking_.chunk_size, -ECANCELED);
    // A chunk that finds no entry ends the chain there: the rest goes with pwrite().
    for (std::size_t i = 0; i < results_.size() && queue_chunk(i); ++i) {
    }
    int submitted;
    do {
      submitted = io_uring_submit(&ring_);
    } while (submitted == -EINTR);
    submitted_ = submitted < 0 ? 0 : static_cast<std::size_t>(submitted);
    // Entries the kernel did not take stay queued; they must never go in later.
    if (submitted_ < results_.size()) usable_ = false;
  }

  // Waits for the window's completions and writes with pwrite() what the kernel left
  // unwritten. Returns 0 or the errno of the first failure.
  int finish_window() {
    for (std::size_t waiting = submitted_; waiting > 0;) {
      io_uring_cqe* completion = nullptr;
      const int waited = io_uring_wait_cqe(&ring_, &completion);
      if (waited == -EINTR) continue;
      if (waited < 0) return -waited;
      results_[io_uring_cqe_get_data64(completion)] = completion->res;
      io_uring_cqe_seen(&ring_, completion);
      --waiting;
    }
    const WindowOutcome outcome = settle_window(results_, start_, end_, chunking_.chunk_size);
    if (outcome.error != 0) return outcome.error;
    return write_in_order(fd_, bytes_, outcome.written_to, end_, true, chunking_);
  }

  // Writes every window in turn, running `meanwhile` once the first chain is on its way.
  int write_all(const std::function<void()>& meanwhile) {
    submit_window(0);
    if (meanwhile) meanwhile();
    for (;;) {
      if (const int error = finish_window(); error != 0) return error;
      if (end_ == bytes_.size()) return 0;
      if (!usable_) return write_in_order(fd_, bytes_, end_, bytes_.size(), true, chunking_);
      submit_window(end_);
    }
  }

 private:
  bool queue_chunk(std::size_t i) {
    io_uring_sqe* entry = io_uring_get_sqe(&ring_);
    if (entry == nullptr) return false;
    const std::size_t offset = start_ + i * chunking_.chunk_size;
    const std::size_t length = std::min(chunking_.chunk_size, end_ - offset);
    io_uring_prep_write(entry, fd_for(fd_, offset / chunking_.chunk_size, chunking_),
                        bytes_.data() + offset, static_cast<unsigned>(length), offset);
    // Copied in a kernel worker, not at submission; linked, so that one worker writes the
    // chunks in order and a failure cancels everything behind it.
    io_uring_sqe_set_flags(entry, IOSQE_ASYNC | IOSQE_IO_LINK);
    io_uring_sqe_set_data64(entry, i);
    return true;
  }

  io_uring& ring_;
  int fd_;
  std::span<const std::uint8_t> bytes_;
  const WriteChunking& chunking_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::vector<int> results_;
  std::size_t submitted_ = 0;
  bool usable_ = true;
};

bool is_regular_file(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

#endif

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

int write_overlapped(int fd, std::span<const std::uint8_t> bytes,
                     const std::function<void()>& meanwhile, const WriteChunking& chunking) {
#ifdef APPLY_VOK_HAVE_URING
  // Small images gain nothing worth a ring; pipes and devices have no offsets.
  const std::size_t chunks = (bytes.size() + chunking.chunk_size - 1) / chunking.chunk_size;
  io_uring ring;
  if (bytes.size() >= chunking.chunk_size && is_regular_file(fd) &&
      io_uring_queue_init(static_cast<unsigned>(std::min<std::size_t>(chunking.window, chunks)),
                          &ring, 0) == 0) {
    ChunkWriter writer(ring, fd, bytes, chunking);
    const int error = writer.write_all(meanwhile);
    io_uring_queue_exit(&ring);
    return error;
  }
#endif
  const int error = write_in_order(fd, bytes, 0, bytes.size(), false, chunking);
  if (meanwhile) meanwhile();
  return error;
}

}  // namespace vok
