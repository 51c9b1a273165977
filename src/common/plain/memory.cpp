// The core's memory where the build has no platform (VOK_PORTABLE_ONLY): the heap's, with no
// mappings, alignment or huge pages. Same interface and failures as the platform's mappings.

#include "common/memory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/failure.h"

namespace vok {
namespace {

[[noreturn]] void fail_allocation(std::size_t size, std::string_view what, int err) {
  throw Failure(exit_status::no_memory, "cannot allocate " + std::to_string(size) + " bytes for " +
                                            std::string(what) + ": " + std::strerror(err));
}

}  // namespace

// The heap cannot take back a part of a block: the bytes keep their content.
void release_pages(std::span<std::uint8_t>) {}

MappedMemory map_memory(std::size_t size, std::string_view what, bool) {
  if (size == 0) return {};
  void* base = std::calloc(size, 1);
  if (base == nullptr) fail_allocation(size, what, ENOMEM);
  return {base, size};
}

void unmap_memory(const MappedMemory& memory) { std::free(memory.base); }

MappedMemory remap_memory(const MappedMemory& memory, std::size_t size, std::string_view what,
                          bool prefault) {
  if (memory.base == nullptr) return map_memory(size, what, prefault);
  if (size <= memory.length) return memory;
  void* moved = std::realloc(memory.base, size);
  if (moved == nullptr) fail_allocation(size, what, ENOMEM);
  // Fresh bytes read as zero, as a fresh mapping's do.
  std::memset(static_cast<std::uint8_t*>(moved) + memory.length, 0, size - memory.length);
  return {moved, size};
}

void* allocate_large(std::size_t bytes) { return ::operator new(bytes); }

void deallocate_large(void* p, std::size_t) { ::operator delete(p); }

}  // namespace vok
