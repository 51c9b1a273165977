#pragma once

// What only tests look at in PopulateAhead: how it cuts the memory it advises.

#include <cstddef>
#include <vector>

namespace vok {

// The pieces [offset, offset + length) in which PopulateAhead advises memory of `size`
// bytes: the kernel's advice through a ring takes a 32-bit length, so each is below 2^31.
struct AdvicePiece {
  std::size_t offset;
  std::size_t length;
};
std::vector<AdvicePiece> advice_pieces(std::size_t size);

}  // namespace vok
