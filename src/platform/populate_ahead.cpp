// PopulateAhead: the memory advised in pieces through io_uring so that the kernel's workers
// fault its pages in; where no ring is had, pages come at first touch.

#include "platform/populate_ahead.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

#if APPLY_VOK_IO_URING
#include <liburing.h>
#endif

namespace vok {
namespace {

// The largest piece of memory advised at once (a ring entry takes a 32-bit length), and the
// most pieces advised ahead: the first 256 GiB; pages past them come at first touch.
constexpr std::size_t advice_piece = std::size_t{1} << 30;
[[maybe_unused]] constexpr std::size_t max_pieces = 256;

}  // namespace

std::vector<AdvicePiece> advice_pieces(std::size_t size) {
  std::vector<AdvicePiece> pieces;
  for (std::size_t offset = 0; offset < size; offset += advice_piece) {
    pieces.push_back({offset, std::min(advice_piece, size - offset)});
  }
  return pieces;
}

#if APPLY_VOK_IO_URING && defined(MADV_POPULATE_WRITE)

struct PopulateAhead::Ring {
  io_uring ring;
  unsigned pending = 0;
};

PopulateAhead::PopulateAhead(std::span<std::uint8_t> memory) {
  if (memory.empty()) return;
  const std::size_t pieces =
      std::min(max_pieces, (memory.size() + advice_piece - 1) / advice_piece);
  auto* ring = new Ring;
  if (io_uring_queue_init(static_cast<unsigned>(pieces), &ring->ring, 0) != 0) {
    delete ring;  // no ring: the pages come at first touch
    return;
  }
  for (const AdvicePiece& piece : advice_pieces(std::min(memory.size(), pieces * advice_piece))) {
    io_uring_sqe* entry = io_uring_get_sqe(&ring->ring);
    if (entry == nullptr) break;
    io_uring_prep_madvise(entry, memory.data() + piece.offset, static_cast<off_t>(piece.length),
                          MADV_POPULATE_WRITE);
    io_uring_sqe_set_flags(entry, IOSQE_ASYNC);  // in a kernel worker, not at submission
  }
  // Entries the kernel did not take are never waited for; their pages come at first touch.
  const int submitted = io_uring_submit(&ring->ring);
  ring->pending = submitted > 0 ? static_cast<unsigned>(submitted) : 0;
  ring_ = ring;
}

void PopulateAhead::wait() {
  if (ring_ == nullptr) return;
  // The memory must not be unmapped while the kernel still works on it.
  while (ring_->pending > 0) {
    io_uring_cqe* completion = nullptr;
    const int waited = io_uring_wait_cqe(&ring_->ring, &completion);
    if (waited == -EINTR) continue;
    if (waited < 0) break;  // the ring is gone; exiting it below ends the kernel's work
    io_uring_cqe_seen(&ring_->ring, completion);
    --ring_->pending;  // done, or failed: the pages then come at first touch
  }
  io_uring_queue_exit(&ring_->ring);
  delete ring_;
  ring_ = nullptr;
}

#else

struct PopulateAhead::Ring {};

PopulateAhead::PopulateAhead(std::span<std::uint8_t>) {}

void PopulateAhead::wait() {}

#endif

PopulateAhead::~PopulateAhead() { wait(); }

}  // namespace vok
