// The platform's side of memory.h: anonymous mappings aligned for huge pages and advised,
// prefaulted on request, moved by mremap, and large allocations for LargeVector.

#include "common/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "common/failure.h"

namespace vok {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// From this size on a buffer is rounded up to whole huge pages: a walk through 4 KiB pages
// (twice over in a virtual machine) costs more than the memory that rounding up leaves unused.
constexpr std::size_t huge_from = std::size_t{512} << 10;

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Rounds up to a multiple of `unit` (a power of two); 0 when that overflows.
std::size_t round_up(std::size_t n, std::size_t unit) {
  if (n > SIZE_MAX - (unit - 1)) return 0;
  return (n + unit - 1) & ~(unit - 1);
}

[[noreturn]] void fail_allocation(std::size_t size, std::string_view what, int err) {
  throw Failure(exit_status::no_memory, "cannot allocate " + std::to_string(size) + " bytes for " +
                                            std::string(what) + ": " + std::strerror(err));
}

// Puts the pages in place in one call; on kernels without it, the pages come at first touch.
void prefault_pages(void* start, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
  madvise(start, length, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)length;
#endif
}

// The usable length map_memory gives for `size` bytes: whole huge pages from huge_from on,
// whole pages below; 0 when that overflows. unmap and deallocate_large rely on it.
std::size_t mapped_length(std::size_t size) {
  return round_up(size, size >= huge_from ? huge_page : page_size());
}

}  // namespace

void release_pages(std::span<std::uint8_t> memory) {
  const auto start = reinterpret_cast<std::uintptr_t>(memory.data());
  const std::uintptr_t first = round_up(start, page_size());
  const std::uintptr_t end = (start + memory.size()) & ~(std::uintptr_t{page_size()} - 1);
  if (first == 0 || end <= first) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

MappedMemory map_memory(std::size_t size, std::string_view what, bool prefault) {
  if (size == 0) return {};
  const bool huge = size >= huge_from;
  const std::size_t usable = mapped_length(size);
  const std::size_t length = huge ? usable + huge_page : usable;  // slack to align
  if (usable == 0 || length < usable) fail_allocation(size, what, ENOMEM);
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED && huge) {
    // No room for the slack that aligning takes (an address-space limit): the buffer itself
    // may still fit, aligned or not; its pages then come as the kernel can give them.
    base = mmap(nullptr, usable, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) fail_allocation(size, what, errno);
    madvise(base, usable, MADV_HUGEPAGE);
    if (prefault) prefault_pages(base, usable);
    return {base, usable};
  }
  if (base == MAP_FAILED) fail_allocation(size, what, errno);
  if (!huge) {
    if (prefault) prefault_pages(base, usable);
    return {base, usable};
  }
  // Trim the mapping to a 2 MiB-aligned window so that whole huge pages back it.
  auto* start = static_cast<std::uint8_t*>(base);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::size_t head = round_up(address, huge_page) - address;
  if (head > 0) munmap(start, head);
  const std::size_t tail = length - head - usable;
  if (tail > 0) munmap(start + head + usable, tail);
  madvise(start + head, usable, MADV_HUGEPAGE);
  if (prefault) prefault_pages(start + head, usable);
  return {start + head, usable};
}

void unmap_memory(const MappedMemory& memory) {
  if (memory.base != nullptr) munmap(memory.base, memory.length);
}

MappedMemory remap_memory(const MappedMemory& memory, std::size_t size, std::string_view what,
                          bool prefault) {
  if (memory.base == nullptr) return map_memory(size, what, prefault);
  if (size >= huge_from) {
    // mremap may move the pages to any page boundary: a fresh mapping keeps the 2 MiB
    // alignment that huge pages need, at the cost of one copy. Where the old and the new
    // buffer cannot both be had, mremap, which needs only the new one, still can.
    try {
      const MappedMemory grown = map_memory(size, what, prefault);
      std::memcpy(grown.base, memory.base, std::min(memory.length, grown.length));
      unmap_memory(memory);
      return grown;
    } catch (const Failure& failure) {
      if (failure.status() != exit_status::no_memory) throw;
    }
  }
  const std::size_t length = mapped_length(size);
  if (length == 0) fail_allocation(size, what, ENOMEM);
  void* moved = mremap(memory.base, memory.length, length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) fail_allocation(size, what, errno);
  return {moved, length};
}

void* allocate_large(std::size_t bytes) {
  if (bytes < huge_page) {
    void* p = ::operator new(bytes);
    return p;
  }
  try {
    const MappedMemory memory = map_memory(bytes, "a list");
    assert(memory.length == mapped_length(bytes));  // what deallocate_large unmaps
    return memory.base;
  } catch (const Failure&) {
    throw std::bad_alloc();
  }
}

void deallocate_large(void* p, std::size_t bytes) {
  if (bytes < huge_page) {
    ::operator delete(p);
    return;
  }
  unmap_memory({p, mapped_length(bytes)});
}

}  // namespace vok
