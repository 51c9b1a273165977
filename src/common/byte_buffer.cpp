#include "common/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/failure.h"

namespace vok {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Rounds up to a multiple of `unit` (a power of two); returns 0 when that overflows.
std::size_t round_up(std::size_t n, std::size_t unit) {
  if (n > SIZE_MAX - (unit - 1)) return 0;
  return (n + unit - 1) & ~(unit - 1);
}

[[noreturn]] void fail_allocation(std::size_t size, std::string_view what, int err) {
  throw Failure(exit_status::no_memory, "cannot allocate " + std::to_string(size) +
                                            " bytes for " + std::string(what) + ": " +
                                            std::strerror(err));
}

}  // namespace

ByteBuffer::~ByteBuffer() { release(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      map_base_(std::exchange(other.map_base_, nullptr)),
      map_length_(std::exchange(other.map_length_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    map_base_ = std::exchange(other.map_base_, nullptr);
    map_length_ = std::exchange(other.map_length_, 0);
  }
  return *this;
}

void ByteBuffer::release() {
  if (map_base_ != nullptr) munmap(map_base_, map_length_);
  data_ = nullptr;
  map_base_ = nullptr;
  size_ = mapped_ = map_length_ = 0;
}

ByteBuffer ByteBuffer::zeroed(std::size_t size, std::string_view what) {
  ByteBuffer buffer;
  buffer.reserve(size, what);
  buffer.size_ = size;
  return buffer;
}

ByteBuffer ByteBuffer::copy_of(std::span<const std::uint8_t> bytes) {
  ByteBuffer buffer = zeroed(bytes.size(), "a copy");
  if (!bytes.empty()) std::memcpy(buffer.data_, bytes.data(), bytes.size());
  return buffer;
}

ByteBuffer ByteBuffer::copy_of(std::string_view text) {
  return copy_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void ByteBuffer::reserve(std::size_t capacity, std::string_view what) {
  if (capacity <= mapped_) return;
  if (map_base_ != nullptr) {
    // Growing an existing mapping (a pipe read to its end): let the kernel move the pages.
    const std::size_t length = round_up(capacity, page_size());
    if (length == 0) fail_allocation(capacity, what, ENOMEM);
    void* moved = mremap(map_base_, map_length_, length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) fail_allocation(capacity, what, errno);
    map_base_ = moved;
    map_length_ = length;
    data_ = static_cast<std::uint8_t*>(moved);
    mapped_ = length;
    return;
  }
  const bool huge = capacity >= huge_page;
  const std::size_t usable = round_up(capacity, huge ? huge_page : page_size());
  const std::size_t length = huge ? usable + huge_page : usable;  // slack to align
  if (usable == 0 || length < usable) fail_allocation(capacity, what, ENOMEM);
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) fail_allocation(capacity, what, errno);
  auto* start = static_cast<std::uint8_t*>(base);
  if (huge) {
    // Trim the mapping to a 2 MiB-aligned window so that whole huge pages back it.
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = round_up(address, huge_page) - address;
    if (head > 0) munmap(start, head);
    const std::size_t tail = length - head - usable;
    if (tail > 0) munmap(start + head + usable, tail);
    start += head;
    base = start;
    madvise(start, usable, MADV_HUGEPAGE);
  }
  map_base_ = base;
  map_length_ = usable;
  data_ = start;
  mapped_ = usable;
}

void ByteBuffer::set_size(std::size_t size) {
  assert(size <= mapped_);
  size_ = size;
}

}  // namespace vok
