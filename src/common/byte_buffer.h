// The move-only byte buffer of the portable core, one anonymous mapping from memory.h, that
// holds the image, the disks and the recipe text.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/memory.h"

namespace vok {

// Bytes in one anonymous memory mapping (map_memory). Fresh memory is zero on arrival, so
// an image needs no zeroing pass and its gaps cost nothing until they are touched.
// Move-only.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // A buffer of `size` zero bytes. Throws Failure (no_memory) when the memory cannot be had;
  // `what` names the buffer in that message ("the image", "disk 3").
  static ByteBuffer zeroed(std::size_t size, std::string_view what);

  // A buffer that owns `memory` (a mapping of a file, say) and shows its first `size` bytes.
  // REQUIRES: size <= memory.length; a read-only mapping is never written or reserved.
  static ByteBuffer adopt(MappedMemory memory, std::size_t size);

  // A buffer holding a copy of `bytes`; for tests and small data.
  static ByteBuffer copy_of(std::span<const std::uint8_t> bytes);
  static ByteBuffer copy_of(std::string_view text);

  // Makes room for at least `capacity` bytes, keeping the content (it may move). With
  // `prefault`, the new pages are put in place at once (see map_memory).
  // Throws Failure (no_memory).
  void reserve(std::size_t capacity, std::string_view what, bool prefault = false);

  // Sets the size. REQUIRES: size <= capacity(). Bytes that come into view hold what was
  // last stored there, or zero if nothing was.
  void set_size(std::size_t size);

  // Gives the whole pages of the bytes [from, to) back to the system (release_pages): they
  // read as zeros afterwards. REQUIRES: from <= to <= size(); not an adopted mapping.
  void release(std::size_t from, std::size_t to) {
    release_pages(bytes().subspan(from, to - from));
  }

  std::uint8_t* data() { return static_cast<std::uint8_t*>(memory_.base); }
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(memory_.base); }
  std::size_t size() const { return size_; }
  // How many bytes fit without moving the data.
  std::size_t capacity() const { return memory_.length; }

  std::span<std::uint8_t> bytes() { return {data(), size_}; }
  std::span<const std::uint8_t> bytes() const { return {data(), size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data()), size_}; }

 private:
  MappedMemory memory_;
  std::size_t size_ = 0;
};

}  // namespace vok
