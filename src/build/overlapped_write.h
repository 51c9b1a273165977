#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace vok {

// Writes all of `bytes` to the regular file open as `fd` from offset 0 on, handing the copy
// to the kernel's own I/O workers (io_uring) so that `meanwhile` runs on this thread while
// the bytes go into the file. `meanwhile` runs exactly once, also when the bytes are written
// the ordinary way (no io_uring on this kernel, or not a regular file).
// Returns 0 when every byte was written, else the errno of the first failure.
int write_overlapped(int fd, std::span<const std::uint8_t> bytes,
                     const std::function<void()>& meanwhile);

}  // namespace vok
