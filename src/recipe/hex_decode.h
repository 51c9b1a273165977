// The decoder of "data=" values, pairs of ASCII hex digits: the SSE2 path the reader uses and
// the plain one it is tested against.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vok {

// Decoding of hex data, the value syntax of "data=": pairs of ASCII hex digits ("0"-"9",
// "a"-"f", "A"-"F"), each pair one byte, high digit first.
//
// Both functions decode the leading run of hex digits of `text` and stop at the first byte
// that is no hex digit. They give the length of that run in bytes: text.size() when every
// byte is a hex digit. Every complete pair of the run is written to `out`, in order; what
// lies in `out` past them is unspecified.
// REQUIRES: `out` has room for text.size() / 2 bytes.

// Checks and decodes 32 digits per step with SSE2 where the compiler targets it, and
// finishes with the plain loop.
std::size_t decode_hex(std::string_view text, std::uint8_t* out);

// One pair at a time, with a table; for any target, and the reference of the other.
std::size_t decode_hex_plain(std::string_view text, std::uint8_t* out);

}  // namespace vok
