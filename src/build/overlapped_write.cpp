#include "build/overlapped_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#if __has_include(<liburing.h>)
#include <liburing.h>
#define APPLY_VOK_HAVE_URING 1
#endif

namespace vok {
namespace {

#ifdef APPLY_VOK_HAVE_URING
// Writes bytes[from, size) with pwrite(); 0 or the errno of the failure.
int write_plainly(int fd, std::span<const std::uint8_t> bytes, std::size_t from) {
  while (from < bytes.size()) {
    // Linux moves at most about 2 GiB per call; larger images take several.
    const ssize_t wrote = ::pwrite(fd, bytes.data() + from, bytes.size() - from,
                                   static_cast<off_t>(from));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    from += static_cast<std::size_t>(wrote);
  }
  return 0;
}
#endif

int write_sequentially(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t from = 0;
  while (from < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + from, bytes.size() - from);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    from += static_cast<std::size_t>(wrote);
  }
  return 0;
}

#ifdef APPLY_VOK_HAVE_URING

constexpr unsigned ring_depth = 32;
constexpr std::size_t chunk_size = std::size_t{32} << 20;

// The chunks of `bytes` in flight through one ring, a window of ring_depth at a time.
class ChunkWriter {
 public:
  ChunkWriter(io_uring& ring, int fd, std::span<const std::uint8_t> bytes)
      : ring_(ring), fd_(fd), bytes_(bytes) {}

  // Queues chunks up to the ring's depth; false when the kernel refused the submission.
  bool submit_more() {
    unsigned queued = 0;
    while (in_flight_ < ring_depth && next_ < bytes_.size()) {
      io_uring_sqe* entry = io_uring_get_sqe(&ring_);
      if (entry == nullptr) break;
      const std::size_t length = std::min(chunk_size, bytes_.size() - next_);
      io_uring_prep_write(entry, fd_, bytes_.data() + next_, static_cast<unsigned>(length),
                          next_);
      // Copied in a kernel worker, not at submission; linked, so the chunks go in order and
      // one worker writes at a time instead of many contending for the file.
      io_uring_sqe_set_flags(entry, IOSQE_ASYNC | IOSQE_IO_LINK);
      io_uring_sqe_set_data64(entry, next_);
      next_ += length;
      ++in_flight_;
      ++queued;
    }
    return queued == 0 || io_uring_submit(&ring_) >= 0;
  }

  // Waits for every chunk; 0 or the errno of the first failure. A chunk written short is
  // finished with pwrite().
  int finish() {
    int error = 0;
    while (in_flight_ > 0) {
      io_uring_cqe* completion = nullptr;
      const int waited = io_uring_wait_cqe(&ring_, &completion);
      if (waited == -EINTR) continue;
      if (waited < 0) return -waited;
      const std::size_t offset = io_uring_cqe_get_data64(completion);
      const int result = completion->res;
      io_uring_cqe_seen(&ring_, completion);
      --in_flight_;
      const std::size_t length = std::min(chunk_size, bytes_.size() - offset);
      if (result < 0 && error == 0) error = -result;
      if (result >= 0 && static_cast<std::size_t>(result) < length && error == 0) {
        error = write_plainly(fd_, bytes_.first(offset + length), offset + result);
      }
      if (error == 0 && !submit_more()) error = EIO;
    }
    return error;
  }

 private:
  io_uring& ring_;
  int fd_;
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
  unsigned in_flight_ = 0;
};

bool is_regular_file(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

#endif

}  // namespace

int write_overlapped(int fd, std::span<const std::uint8_t> bytes,
                     const std::function<void()>& meanwhile) {
#ifdef APPLY_VOK_HAVE_URING
  // Small images gain nothing worth a ring; pipes and devices have no offsets.
  io_uring ring;
  if (bytes.size() >= chunk_size && is_regular_file(fd) &&
      io_uring_queue_init(ring_depth, &ring, 0) == 0) {
    ChunkWriter writer(ring, fd, bytes);
    const bool started = writer.submit_more();
    if (meanwhile) meanwhile();
    const int error = started ? writer.finish() : write_plainly(fd, bytes, 0);
    io_uring_queue_exit(&ring);
    return error;
  }
#endif
  const int error = write_sequentially(fd, bytes);
  if (meanwhile) meanwhile();
  return error;
}

}  // namespace vok
