// The memory interface the portable core asks its host for: mappings zero on arrival, moved,
// given back a page range at a time, and LargeVector over them; the platform gives it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vok {

// Anonymous memory straight from the kernel: zero on arrival, and for 2 MiB or more aligned
// to 2 MiB and advised for transparent huge pages, which makes first touch of large buffers
// an order of magnitude cheaper than with 4 KiB pages. Where an address-space limit leaves
// room for the buffer but not for the slack that aligning takes, it comes unaligned.
struct MappedMemory {
  void* base = nullptr;    // what to pass to unmap_memory
  std::size_t length = 0;  // usable bytes from base
};

// Throws Failure (no_memory) naming `what` when the memory cannot be had. With `prefault`,
// every page is put in place at once (for memory that is about to be filled whole, such as
// a disk being read), where a fault per page costs more than the copy (in a virtual machine
// above all).
MappedMemory map_memory(std::size_t size, std::string_view what, bool prefault = false);
void unmap_memory(const MappedMemory& memory);

// Moves or grows a mapping to at least `size` bytes, keeping its content; from 512 KiB on
// the result is 2 MiB-aligned, as from map_memory, unless the old and the new mapping cannot
// both be had: it is then moved where the kernel puts it.
// Throws Failure (no_memory).
MappedMemory remap_memory(const MappedMemory& memory, std::size_t size, std::string_view what,
                          bool prefault = false);

// Gives the whole pages inside `memory` (anonymous, from map_memory) back to the system at
// once; they read as zeros afterwards. For memory whose content is done with, so that what
// the run does next takes memory freed a moment ago. Never fails: pages the kernel keeps
// keep their content.
void release_pages(std::span<std::uint8_t> memory);

// An allocator for containers that can grow large (the record list of a big recipe): small
// requests go to the heap, large ones to map_memory; deallocate unmaps the length that
// map_memory gives for the same request.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) {}

  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t n);

  template <typename U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

// A vector whose large buffers come from map_memory (huge pages where the kernel has them):
// a buffer of many MiB then costs a few page faults, not one per 4 KiB.
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

void* allocate_large(std::size_t bytes);
void deallocate_large(void* p, std::size_t bytes);

template <typename T>
T* LargeAllocator<T>::allocate(std::size_t n) {
  return static_cast<T*>(allocate_large(n * sizeof(T)));
}

template <typename T>
void LargeAllocator<T>::deallocate(T* p, std::size_t n) {
  deallocate_large(p, n * sizeof(T));
}

}  // namespace vok
