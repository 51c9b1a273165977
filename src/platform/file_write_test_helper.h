// The test helper of FileWrite, for tests alone.

#pragma once

// What only tests turn in FileWrite: how the bytes are cut into chunks and windows, and a
// chunk made to fail (see platform/write_chunks.h). Included by tests alone.

#include <cstddef>
#include <optional>
#include <span>

#include "platform/file_write.h"
#include "platform/write_chunks.h"

namespace vok {

class FileWriteTestHelper {
 public:
  // A FileWrite with chunks and windows of the test's choice.
  static std::unique_ptr<FileWrite> start(int fd, std::span<const std::uint8_t> bytes,
                                          const WriteChunking& chunking, Cache cache = Cache::use) {
    return std::unique_ptr<FileWrite>(new FileWrite(fd, bytes, chunking, cache));
  }

  // How many bytes from the front are to bypass the cache (0: the write uses the cache).
  // Told before finish(), which sets it to 0.
  static std::size_t bypassing(const FileWrite& write) { return write.direct_; }

  // Whether the kernel's workers write (else the constructor wrote on its thread).
  static bool in_kernel(const FileWrite& write) { return write.ring_ != nullptr; }
};

}  // namespace vok
