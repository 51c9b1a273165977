#pragma once

#include <cstdint>

namespace vok {

// The value of each byte as an ASCII decimal digit ("0".."9") and as an ASCII hex digit
// ("0".."9", "a".."f", "A".."F"), or not_digit; bytes of 0x80 and above are no ASCII digit.
// The one digit table of the recipe reader: the number syntax, the one-pass record lines and
// the hex data decoder all read it.
inline constexpr std::uint8_t not_digit = 0xFF;

struct DigitValues {
  std::uint8_t decimal[256];
  std::uint8_t hex[256];
  constexpr DigitValues() : decimal(), hex() {
    for (int c = 0; c < 256; ++c) decimal[c] = hex[c] = not_digit;
    for (int c = '0'; c <= '9'; ++c) decimal[c] = hex[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) hex[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) hex[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  }
};
inline constexpr DigitValues digit_values;

}  // namespace vok
