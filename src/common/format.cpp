// The printers of numbers and bytes that every report and recipe writer calls: the hex
// printer (SSE2 for byte strings where the processor has it), thousands, base names.

#include "common/format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vok {

void append_hex(std::string& out, std::uint64_t value, int min_digits) {
  // Room for the prefix and the 16 digits of a full 64-bit value; a larger min_digits would write
  // past the end.
  char digits[2 + 16];
  digits[0] = '0';
  digits[1] = 'x';
  const char* end = print_hex_digits(digits + 2, value, min_digits);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

std::string hex(std::uint64_t value, int min_digits) {
  std::string text;
  append_hex(text, value, min_digits);
  return text;
}

char* print_hex_bytes(char* out, const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero_digit = _mm_set1_epi8('0');
  // Added on top of '0' for nibbles above 9: 10 + 48 + 39 = 97, which is 'a'.
  const __m128i letter_gap = _mm_set1_epi8('a' - '0' - 10);
  const auto to_ascii = [&](__m128i nibbles) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letter_gap);
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero_digit), letters);
  };
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // SSE2 has no shift of single bytes, so the 16-bit shift pulls in bits of the neighbouring
    // byte, which the mask clears.
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibbles);
    const __m128i low = _mm_and_si128(bytes, low_nibbles);
    // Interleaving puts each byte's high digit before its low one: bytes 0 to 7 here, 8 to 15
    // below.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), to_ascii(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), to_ascii(_mm_unpackhi_epi8(high, low)));
    out += 32;
  }
#endif
  // The last size % 16 bytes, or the whole input without SSE2.
  for (; i < size; ++i) {
    *out++ = hex_digits[data[i] >> 4];
    *out++ = hex_digits[data[i] & 0xF];
  }
  return out;
}

std::string group_thousands(std::uint64_t size) {
  const std::string digits = std::to_string(size);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left form whole groups: "1234" gets one at i = 1, while i > 0
    // keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // The result points into the caller's characters, so they must outlive it.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  std::string text = group_thousands(count);
  text.push_back(' ');
  // Zero takes the plural.
  text.append(count == 1 ? one : many);
  return text;
}

}  // namespace vok
