// The read-ahead and the letting go of pages behind a pass over a file mapping.

#include "platform/mapped_pass.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vok {
namespace {

// madvise over the pages that `bytes` touches.
void advise(std::span<const std::uint8_t> bytes, int advice) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (bytes.empty()) return;
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = start & ~(page - 1);
  const std::uintptr_t end = (start + bytes.size() + page - 1) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void read_ahead(std::span<const std::uint8_t> mapped) { advise(mapped, MADV_WILLNEED); }

void drop_from_page_tables(std::span<const std::uint8_t> mapped) { advise(mapped, MADV_DONTNEED); }

}  // namespace vok
