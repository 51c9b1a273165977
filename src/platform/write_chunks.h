// FileWrite's cutting of its bytes into chunks and windows, shared with its test helper.

#pragma once

// How FileWrite cuts the bytes it writes into chunks and windows, and the rule that settles
// a window's completions.

#include <cstddef>
#include <optional>
#include <span>

namespace vok {

// How FileWrite cuts the bytes: chunks of `chunk_size`, handed to the kernel as one linked
// chain of at most `window` chunks at a time.
struct WriteChunking {
  std::size_t chunk_size = std::size_t{32} << 20;
  unsigned window = 1024;
  // The chunk whose write fails with EBADF, as a failing device would fail it.
  std::optional<std::size_t> failing_chunk;
};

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
