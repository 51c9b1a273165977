#pragma once

// File I/O of a run, and the one place where the tool talks to the kernel's asynchronous
// interface (io_uring).
//
// What: reading a whole file into a buffer, writing all of a buffer into a file, and putting
// the pages of fresh memory in place ahead of use.
// Why: a run moves gigabytes through memory on one thread. Two pieces of kernel work can go
// to the kernel's own I/O workers on another CPU while this thread computes: the copy of the
// image into the file (while the image is hashed), and first touch of the image's memory
// (while the disks are hashed).
// Where the kernel says no: io_uring is used when the build has it (CMake option
// APPLY_VOK_IO_URING, on by default) and the kernel grants a ring. A kernel that refuses one
// (ENOSYS on an old kernel, EPERM or io_uring_disabled under a sandbox or sysctl, ENOMEM
// under a locked-memory limit) costs only the overlap: the bytes are written with pwrite()
// or write() on this thread, and the pages come at first touch. The results, the bytes in
// the file and the errors reported are the same either way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_buffer.h"
#include "common/mapped_file.h"

namespace vok {

// Returns the whole content of the file at `path` as raw bytes. Regular files are read with
// one sized read into their final buffer; pipes and other streams are read to their end.
// The file is closed before returning, also on failure.
// Throws Failure (no_input) "cannot read <what> '<path>': <reason>" when it cannot be opened
// or read, and Failure (no_memory) when its content cannot be held. `what` names the file's
// role for the message ("recipe", "disk 3").
ByteBuffer read(const std::string& path, std::string_view what = "file");

// A file's content as the run holds a disk: `bytes` maps a regular file of 2 MiB or more
// read-only from the page cache (no copy, no fresh memory; aligned so that 2 MiB folios
// map whole) and `source` tells whether the file changed since. Smaller files (an empty
// one has nothing to map), and what mmap refuses (pipes, devices, /proc files), are read as
// read() reads them; `source` is then empty.
struct LoadedFile {
  ByteBuffer bytes;
  std::optional<MappedSource> source;
};
// Throws Failure (no_input) as read() does.
LoadedFile map_or_read(const std::string& path, std::string_view what);

// Has the kernel drop the cached pages of the regular file at `path` that are clean, without
// changing the file; a missing path, or anything but a regular file, is left alone. Never
// fails. For the output a run is about to empty: last run's image, still in the page cache,
// would otherwise keep its memory until the write truncates it, and the image would be
// made of memory the machine has to fetch first (see write_image's caller).
void drop_cached_pages(const std::string& path);

// How write_all cuts the bytes: chunks of `chunk_size`, handed to the kernel as one
// linked chain of at most `window` chunks at a time. The defaults are the tool's; tests make
// them small to see many chunks and windows in a small image.
struct WriteChunking {
  std::size_t chunk_size = std::size_t{32} << 20;
  unsigned window = 1024;
  // For tests: the chunk whose write fails with EBADF, as a failing device would fail it.
  std::optional<std::size_t> failing_chunk;
};

// How far write_all has got, for its `meanwhile` (see there).
struct WriteProgress {
  // Set by the caller: the bytes [0, n) are in the file.
  std::function<void(std::size_t)> written;
  // Set by write_all while the kernel's workers write: takes in the completions that have
  // arrived, without waiting, and tells `written` of a grown front.
  std::function<void()> take_completions;

  void poll() const {
    if (take_completions) take_completions();
  }
};

// Writes all of `bytes` to the file open as `fd` from its current offset (regular files:
// offset 0) on. `meanwhile`, when given, runs once on this thread while the kernel's workers
// copy the bytes into the file; where they cannot (see above, or not a regular file, or
// fewer bytes than one chunk), the bytes are written first and `meanwhile` runs after.
// The bytes go in order, one write at a time: whatever stops the write part-way (a failing
// device, a full disk, a file size limit, a signal that ends the process) leaves in the file
// the bytes [0, n) exactly and nothing beyond n.
// Returns 0 when every byte was written, else the errno of the first failure (EIO for a
// write that makes no progress).
//
// With `progress`, the front of the bytes that is already in the file is told to its
// `written` as it grows, in order and at least once for the whole (before the return of 0);
// `meanwhile` may call progress->poll() to hear of it without waiting while it works.
int write_all(int fd, std::span<const std::uint8_t> bytes, const std::function<void()>& meanwhile,
              const WriteChunking& chunking = {}, WriteProgress* progress = nullptr);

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

// Has the kernel put the pages of `memory` in place in its own workers, from now until
// wait() or the object's end, so that this thread's first touch of them costs nothing.
// Never fails: pages the kernel does not make come at first touch. The memory must stay
// mapped until then.
class PopulateAhead {
 public:
  explicit PopulateAhead(std::span<std::uint8_t> memory);
  ~PopulateAhead();
  PopulateAhead(const PopulateAhead&) = delete;
  PopulateAhead& operator=(const PopulateAhead&) = delete;

  // Waits until the kernel is done with the memory.
  void wait();

 private:
  struct Ring;
  Ring* ring_ = nullptr;
};

// The pieces [offset, offset + length) in which PopulateAhead advises memory of `size`
// bytes: the kernel's advice through a ring takes a 32-bit length, so each is below 2^31.
struct AdvicePiece {
  std::size_t offset;
  std::size_t length;
};
std::vector<AdvicePiece> advice_pieces(std::size_t size);

}  // namespace vok
