// ByteBuffer over the core's memory interface: zeroed, adopted or copied buffers, grown by
// remap_memory so that a large one moves without a copy.

#include "common/byte_buffer.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace vok {

// Owns one memory mapping per buffer: the mapping's length is the capacity, and `size_` says how
// much of it is in view. Moves empty their source, so that a mapping is not unmapped twice.
// reserve may move the data, which makes earlier pointers and spans stale; set_size only changes
// the view.
ByteBuffer::~ByteBuffer() { unmap_memory(memory_); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : memory_(std::exchange(other.memory_, {})), size_(std::exchange(other.size_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  // Without this test, a self-move would unmap the buffer's own content.
  if (this != &other) {
    unmap_memory(memory_);
    memory_ = std::exchange(other.memory_, {});
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ByteBuffer ByteBuffer::zeroed(std::size_t size, std::string_view what) {
  ByteBuffer buffer;
  buffer.memory_ = map_memory(size, what);
  buffer.size_ = size;
  return buffer;
}

ByteBuffer ByteBuffer::adopt(MappedMemory memory, std::size_t size) {
  assert(size <= memory.length);
  ByteBuffer buffer;
  buffer.memory_ = memory;
  buffer.size_ = size;
  return buffer;
}

ByteBuffer ByteBuffer::copy_of(std::span<const std::uint8_t> bytes) {
  ByteBuffer buffer = zeroed(bytes.size(), "a copy");
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return buffer;
}

ByteBuffer ByteBuffer::copy_of(std::string_view text) {
  return copy_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void ByteBuffer::reserve(std::size_t capacity, std::string_view what, bool prefault) {
  // Never shrinks, and leaves `size_` as it was.
  if (capacity <= memory_.length) return;
  memory_ = remap_memory(memory_, capacity, what, prefault);
}

void ByteBuffer::set_size(std::size_t size) {
  assert(size <= memory_.length);
  size_ = size;
}

}  // namespace vok
