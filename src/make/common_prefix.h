// The length of the bytes two spans share, eight bytes a step, for the candidates' extension
// and the pricing's repeat search.

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vok {

// The number of leading bytes that `a` and `b` share, at most `size`; eight bytes a step.
inline std::int64_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::int64_t size) {
  std::int64_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) {
      const int first_bit = std::endian::native == std::endian::little ? std::countr_zero(x ^ y)
                                                                       : std::countl_zero(x ^ y);
      return at + first_bit / 8;
    }
  }
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

}  // namespace vok
