#include "build/image_prefault.h"

#include <sys/mman.h>

#include "common/failure.h"

#if __has_include(<liburing.h>)
#include <liburing.h>
#define APPLY_VOK_HAVE_URING 1
#endif

namespace vok {
namespace {

constexpr std::int64_t worth_from = std::int64_t{8} << 20;

// True when the records write at least half of the image: then nearly every page is
// touched anyway, and putting them in place early commits no memory that would stay free.
bool is_dense(std::int64_t rom_size, std::span<const Record> records) {
  // REQUIRES: every len lies in [0, rom_size], so the sum stays below 2^64.
  std::uint64_t written = 0;
  for (const Record& record : records) {
    written += static_cast<std::uint64_t>(record.len);
    if (written >= static_cast<std::uint64_t>(rom_size / 2)) return true;
  }
  return false;
}

}  // namespace

#ifdef APPLY_VOK_HAVE_URING
struct ImagePrefault::Ring {
  io_uring ring;
  bool pending = false;
};
#else
struct ImagePrefault::Ring {};
#endif

ImagePrefault::ImagePrefault(std::int64_t rom_size, std::span<const Record> records) {
#if defined(APPLY_VOK_HAVE_URING) && defined(MADV_POPULATE_WRITE)
  if (rom_size < worth_from || !is_dense(rom_size, records)) return;
  auto ring = std::make_unique<Ring>();
  if (io_uring_queue_init(2, &ring->ring, 0) != 0) return;
  try {
    image_ = Image::zeroed(static_cast<std::size_t>(rom_size), "the image");
  } catch (const Failure&) {
    io_uring_queue_exit(&ring->ring);
    return;  // the build allocates the image itself and reports the failure in its turn
  }
  io_uring_sqe* entry = io_uring_get_sqe(&ring->ring);
  io_uring_prep_madvise(entry, image_.data(), static_cast<off_t>(image_.capacity()),
                        MADV_POPULATE_WRITE);
  io_uring_sqe_set_flags(entry, IOSQE_ASYNC);  // in a kernel worker, not at submission
  ring->pending = io_uring_submit(&ring->ring) == 1;
  ring_ = std::move(ring);
#else
  (void)rom_size;
  (void)records;
#endif
}

ImagePrefault::~ImagePrefault() { wait(); }

void ImagePrefault::wait() {
#ifdef APPLY_VOK_HAVE_URING
  if (!ring_) return;
  // The image must not be unmapped while the kernel still works on it.
  while (ring_->pending) {
    io_uring_cqe* completion = nullptr;
    const int waited = io_uring_wait_cqe(&ring_->ring, &completion);
    if (waited == -EINTR) continue;
    if (waited == 0) io_uring_cqe_seen(&ring_->ring, completion);
    ring_->pending = false;  // done, or failed: the pages then come at first touch
  }
  io_uring_queue_exit(&ring_->ring);
  ring_.reset();
#endif
}

Image ImagePrefault::take(std::int64_t rom_size) {
  wait();
  if (rom_size < 0 || image_.size() != static_cast<std::size_t>(rom_size)) return Image();
  return std::move(image_);
}

}  // namespace vok
