#include "build/image_prefault.h"

#include <sys/mman.h>

#include <algorithm>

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

// True when the assembly will apply every record: each COPY names a disk that exists and,
// unless it copies nothing, a range inside it. The sizes are known to be 0 or more.
bool can_be_applied(std::span<const Record> records, const DiskSet& disks) {
  for (const Record& record : records) {
    if (record.kind != RecordKind::COPY) continue;
    if (record.d < 1 || record.d > disk_count) return false;
    const auto disk_size =
        static_cast<std::int64_t>(disks[static_cast<std::size_t>(record.d - 1)].size());
    if (record.len != 0 &&
        (record.disk_off > disk_size || record.len > disk_size - record.disk_off)) {
      return false;
    }
  }
  return true;
}

constexpr std::size_t advice_piece = std::size_t{1} << 30;
constexpr std::int64_t max_pieces = 256;

}  // namespace

std::vector<AdvicePiece> advice_pieces(std::size_t size) {
  std::vector<AdvicePiece> pieces;
  for (std::size_t offset = 0; offset < size; offset += advice_piece) {
    pieces.push_back({offset, std::min(advice_piece, size - offset)});
  }
  return pieces;
}

#ifdef APPLY_VOK_HAVE_URING
struct ImagePrefault::Ring {
  io_uring ring;
  unsigned pending = 0;
};
#else
struct ImagePrefault::Ring {};
#endif

ImagePrefault::ImagePrefault(std::int64_t rom_size, std::span<const Record> records,
                             const DiskSet& disks) {
#if defined(APPLY_VOK_HAVE_URING) && defined(MADV_POPULATE_WRITE)
  if (rom_size < worth_from || !can_be_applied(records, disks) || !is_dense(rom_size, records)) {
    return;
  }
  // The first 256 GiB at most are put in place ahead; pages past them come at first touch.
  const auto pieces = static_cast<unsigned>(std::min<std::int64_t>(
      max_pieces, (rom_size + std::int64_t{advice_piece} - 1) / std::int64_t{advice_piece}));
  auto ring = std::make_unique<Ring>();
  if (io_uring_queue_init(pieces, &ring->ring, 0) != 0) return;
  try {
    image_ = Image::zeroed(static_cast<std::size_t>(rom_size), "the image");
  } catch (const Failure&) {
    io_uring_queue_exit(&ring->ring);
    return;  // the build allocates the image itself and reports the failure in its turn
  }
  const std::vector<AdvicePiece> advised =
      advice_pieces(std::min(image_.size(), std::size_t{pieces} * advice_piece));
  for (const AdvicePiece& piece : advised) {
    io_uring_sqe* entry = io_uring_get_sqe(&ring->ring);
    if (entry == nullptr) break;
    io_uring_prep_madvise(entry, image_.data() + piece.offset, static_cast<off_t>(piece.length),
                          MADV_POPULATE_WRITE);
    io_uring_sqe_set_flags(entry, IOSQE_ASYNC);  // in a kernel worker, not at submission
  }
  // Entries the kernel did not take are never waited for; their pages come at first touch.
  const int submitted = io_uring_submit(&ring->ring);
  ring->pending = submitted > 0 ? static_cast<unsigned>(submitted) : 0;
  ring_ = std::move(ring);
#else
  (void)rom_size;
  (void)records;
  (void)disks;
#endif
}

ImagePrefault::~ImagePrefault() { wait(); }

void ImagePrefault::wait() {
#ifdef APPLY_VOK_HAVE_URING
  if (!ring_) return;
  // The image must not be unmapped while the kernel still works on it.
  while (ring_->pending > 0) {
    io_uring_cqe* completion = nullptr;
    const int waited = io_uring_wait_cqe(&ring_->ring, &completion);
    if (waited == -EINTR) continue;
    if (waited < 0) break;  // the ring is gone; exiting it below ends the kernel's work
    io_uring_cqe_seen(&ring_->ring, completion);
    --ring_->pending;  // done, or failed: the pages then come at first touch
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
