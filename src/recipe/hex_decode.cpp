// Hex data decoded 32 digits a step with SSE2, finished by the plain loop, which is also the
// reference decoder for targets without SSE2.

#include "recipe/hex_decode.h"

#include "recipe/digits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vok {
namespace {

std::uint8_t hex_value(char c) { return digit_values.hex[static_cast<unsigned char>(c)]; }

// The plain loop from `at` on; bytes before `at` are decoded already.
// REQUIRES: `at` is even.
std::size_t decode_tail(std::string_view text, std::size_t at, std::uint8_t* out) {
  const std::size_t n = text.size();
  for (; at + 1 < n; at += 2) {
    const std::uint8_t high = hex_value(text[at]);
    if (high == not_digit) return at;
    const std::uint8_t low = hex_value(text[at + 1]);
    if (low == not_digit) return at + 1;
    out[at / 2] = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (at < n && hex_value(text[at]) == not_digit) return at;
  return n;
}

#if defined(__SSE2__)

// Lanes of `bytes` that lie in [0, width] when taken as unsigned.
__m128i at_most(__m128i bytes, char width) {
  return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(width)), bytes);
}

// The values of sixteen hex digits, one per lane; `bad` gets a bit for each lane that holds
// no hex digit. Folding "A"-"F" onto "a"-"f" with 0x20 maps no other byte into that range.
__m128i nibbles_of(__m128i chars, int& bad) {
  const __m128i digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
  const __m128i is_digit = at_most(digit, 9);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = at_most(letter, 5);
  bad = ~_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) & 0xFFFF;
  const __m128i letter_value = _mm_add_epi8(letter, _mm_set1_epi8(10));
  return _mm_or_si128(_mm_and_si128(is_digit, digit), _mm_and_si128(is_letter, letter_value));
}

// Eight bytes from sixteen nibbles, high first, in the low byte of each 16-bit lane.
__m128i pairs_of(__m128i nibbles) {
  const __m128i joined = _mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8));
  return _mm_and_si128(joined, _mm_set1_epi16(0x00FF));
}

#endif

}  // namespace

std::size_t decode_hex_plain(std::string_view text, std::uint8_t* out) {
  return decode_tail(text, 0, out);
}

std::size_t decode_hex(std::string_view text, std::uint8_t* out) {
  std::size_t at = 0;
#if defined(__SSE2__)
  // A step that meets a byte which is no hex digit leaves the run's end to the plain loop.
  for (; at + 32 <= text.size(); at += 32) {
    const auto* chars = reinterpret_cast<const __m128i*>(text.data() + at);
    int bad_first = 0;
    int bad_second = 0;
    const __m128i first = nibbles_of(_mm_loadu_si128(chars), bad_first);
    const __m128i second = nibbles_of(_mm_loadu_si128(chars + 1), bad_second);
    if ((bad_first | bad_second) != 0) break;
    const __m128i bytes = _mm_packus_epi16(pairs_of(first), pairs_of(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at / 2), bytes);
  }
#endif
  return decode_tail(text, at, out);
}

}  // namespace vok
