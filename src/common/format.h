// How the tool prints numbers, bytes and names, one function each: the hex printer, the
// thousands grouping and the base name of a path.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vok {

// How the tool prints numbers, bytes and names, for every report and recipe it writes: one
// hex printer, one thousands grouping, one base name.

// The lowercase hex digits, by value.
inline constexpr char hex_digits[] = "0123456789abcdef";

// The number of hex digits of `value` without leading zeros (1 for 0).
inline int hex_digit_count(std::uint64_t value) {
  return value == 0 ? 1 : (64 - std::countl_zero(value) + 3) / 4;
}

// Prints the lowercase hex digits of `value`, zero-padded to `min_digits`, with no prefix, at
// `out` and returns their end. REQUIRES: min_digits <= 16; `out` has room for
// max(min_digits, hex_digit_count(value)) bytes.
inline char* print_hex_digits(char* out, std::uint64_t value, int min_digits = 1) {
  const int digits = hex_digit_count(value);
  const int count = min_digits > digits ? min_digits : digits;
  for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
    *out++ = hex_digits[(value >> shift) & 0xF];
  return out;
}

// Appends "0x" and the lowercase hex digits of `value`, zero-padded to `min_digits`:
// append_hex(out, 0x1f, 4) appends "0x001f". REQUIRES: min_digits <= 16.
void append_hex(std::string& out, std::uint64_t value, int min_digits = 1);

// "0x" and the lowercase hex digits of `value`, zero-padded to `min_digits`.
std::string hex(std::uint64_t value, int min_digits = 1);

// Prints `size` bytes as pairs of lowercase hex digits, high digit first, at `out` and
// returns the end. REQUIRES: `out` has room for 2 * size bytes.
char* print_hex_bytes(char* out, const std::uint8_t* data, std::size_t size);

// `size` in decimal with a comma between groups of three digits: 1048576 -> "1,048,576".
std::string group_thousands(std::uint64_t size);

// `count` as group_thousands prints it, a space, and `one` or `many` after it: "1 record",
// "1,234 records".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many);

// The last component of `path`: what follows its last '/', or `path` when it has none
// ("dir/a.rom" -> "a.rom", "dir/" -> "").
std::string_view base_name(std::string_view path);

}  // namespace vok
