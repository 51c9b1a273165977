#pragma once

// One pass over the bytes of a file mapped from the page cache (hashing a candidate disk),
// holding only a few MiB of it in the process's page tables at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vok {

// Calls use(piece) for each piece of `mapped` in order (pieces of `piece_size` bytes, the last
// one shorter), asking the kernel to read the next piece ahead meanwhile, and drops each piece
// from the process's page tables once used: the file's pages stay in the page cache, and a
// later read of them maps them again. REQUIRES: `mapped` is a read-only mapping of a file
// (see map_or_read), never anonymous memory, whose pages the drop would zero.
void pass_over_mapping(std::span<const std::uint8_t> mapped, std::size_t piece_size,
                       const std::function<void(std::span<const std::uint8_t>)>& use);

}  // namespace vok
