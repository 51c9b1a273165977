// The SSE2 line-end scan and line-feed count, sixteen bytes at a time, beside the byte-by-byte
// forms that finish their tails and stand in for them on other processors.

#include "recipe/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "recipe/text.h"

namespace vok {

#if defined(__SSE2__)
namespace {

// Lanes of `bytes` that lie in [low, high] (unsigned).
__m128i in_range(__m128i bytes, char low, char high) {
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
  const __m128i width = _mm_set1_epi8(static_cast<char>(high - low));
  // Bytes below `low` wrap to large values, so one unsigned test covers both bounds: for 0x0A to
  // 0x0D, 0x09 becomes 0xFF, above the width 3, and fails.
  return _mm_cmpeq_epi8(_mm_min_epu8(shifted, width), shifted);
}

}  // namespace
#endif

std::size_t find_break_or_non_ascii_plainly(std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    if (text_detail::class_of(text[at]) & (text_detail::line_break | text_detail::non_ascii)) break;
  }
  return at;
}

std::size_t find_break_or_non_ascii(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
  // Full blocks only, so a load never reads past the end of the text.
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i special = _mm_or_si128(in_range(bytes, 0x0A, 0x0D), in_range(bytes, 0x1C, 0x1E));
    const int mask = _mm_movemask_epi8(special) | _mm_movemask_epi8(bytes);  // sign: >= 0x80
    // Bit i stands for byte i, so the lowest set bit is the first match.
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  return find_break_or_non_ascii_plainly(text, at);
}

std::size_t count_line_feeds_plainly(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += c == '\n' ? 1 : 0;
  return count;
}

std::size_t count_line_feeds(std::string_view text) {
  std::size_t count = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Each lane counts its line feeds up to 255 blocks, then the lanes are summed.
  constexpr std::size_t blocks_a_sum = 255;
  const __m128i feed = _mm_set1_epi8('\n');
  while (text.size() - at >= 16) {
    const std::size_t blocks = std::min(blocks_a_sum, (text.size() - at) / 16);
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t block = 0; block < blocks; ++block, at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, feed));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_extract_epi16(sums, 0) + _mm_extract_epi16(sums, 4));
  }
#endif
  return count + count_line_feeds_plainly(text.substr(at));
}

}  // namespace vok
