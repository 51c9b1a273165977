#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace vok {

// How write_overlapped cuts the bytes: chunks of `chunk_size`, handed to the kernel as one
// linked chain of at most `window` chunks at a time. The defaults are the tool's; tests make
// them small to see many chunks and windows in a small image.
struct WriteChunking {
  std::size_t chunk_size = std::size_t{32} << 20;
  unsigned window = 1024;
  // For tests: the chunk whose write fails with EBADF, as a failing device would fail it.
  std::optional<std::size_t> failing_chunk;
};

// Writes all of `bytes` to the file open as `fd` from its current offset (regular files:
// offset 0) on, handing the copy to the kernel's own I/O workers (io_uring) so that
// `meanwhile` runs on this thread while the bytes go into the file. `meanwhile` runs exactly
// once, also when the bytes are written the ordinary way (no io_uring on this kernel, or not
// a regular file).
// The bytes go in order, one write at a time: whatever stops the write part-way (a failing
// device, a full disk, a file size limit, a signal that ends the process) leaves in the file
// the bytes [0, n) exactly and nothing beyond n.
// Returns 0 when every byte was written, else the errno of the first failure (EIO for a
// write that makes no progress).
int write_overlapped(int fd, std::span<const std::uint8_t> bytes,
                     const std::function<void()>& meanwhile, const WriteChunking& chunking = {});

// What the completions of one window say, for chunks of `chunk_size` from `window_start`.
// `results` holds the kernel's result for each chunk in order: bytes written or -errno;
// chunks behind a failed or short one are canceled (-ECANCELED).
struct WindowOutcome {
  std::size_t written_to = 0;  // the bytes [window_start, written_to) are in the file
  int error = 0;               // the errno that stopped the window, or 0
};
// REQUIRES: results.size() chunks of `chunk_size` (the last possibly shorter) end at
// `window_end`.
WindowOutcome settle_window(std::span<const int> results, std::size_t window_start,
                            std::size_t window_end, std::size_t chunk_size);

}  // namespace vok
