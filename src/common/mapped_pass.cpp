#include "common/mapped_pass.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace vok {
namespace {

// madvise over the whole pages inside `bytes`.
void advise(std::span<const std::uint8_t> bytes, int advice) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = start & ~(page - 1);
  const std::uintptr_t end = (start + bytes.size() + page - 1) & ~(page - 1);
  if (bytes.empty() || end <= first) return;
  ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void pass_over_mapping(std::span<const std::uint8_t> mapped, std::size_t piece_size,
                       const std::function<void(std::span<const std::uint8_t>)>& use) {
  for (std::size_t at = 0; at < mapped.size(); at += piece_size) {
    const std::span<const std::uint8_t> piece =
        mapped.subspan(at, std::min(piece_size, mapped.size() - at));
    const std::size_t next = at + piece.size();
    if (next < mapped.size()) {
      advise(mapped.subspan(next, std::min(piece_size, mapped.size() - next)), MADV_WILLNEED);
    }
    use(piece);
    // A piece's edge pages may be shared with the next piece; dropping them early only costs
    // a fault, never a byte.
    advise(piece, MADV_DONTNEED);
  }
}

}  // namespace vok
