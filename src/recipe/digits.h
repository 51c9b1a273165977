// The one ASCII digit table of the recipe reader and its plain digit loop, shared by the number
// syntax, the one-pass record lines and the hex data decoder.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Up to these many ASCII digits no value passes 2^63 - 1, so no overflow check is needed.
inline constexpr std::size_t max_plain_hex_digits = 15;
inline constexpr std::size_t max_plain_decimal_digits = 18;

// The fast number loop of the reader: the ASCII digits from text[at] on, while they last, in
// base 16 when `hex`, else 10. Returns how many there are; `magnitude` is their value when
// there are at most max_plain_hex_digits or max_plain_decimal_digits of them (a longer run
// may have wrapped, and its caller leaves it to the full number grammar).
inline std::size_t read_plain_digits(std::string_view text, std::size_t at, bool hex,
                                     std::uint64_t& magnitude) {
  const std::uint8_t* values = hex ? digit_values.hex : digit_values.decimal;
  const std::size_t begin = at;
  magnitude = 0;
  for (; at < text.size(); ++at) {
    const std::uint8_t digit = values[static_cast<unsigned char>(text[at])];
    if (digit == not_digit) break;
    magnitude = (hex ? magnitude << 4 : magnitude * 10) + digit;
  }
  return at - begin;
}

}  // namespace vok
