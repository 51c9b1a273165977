// The Unicode the tool needs without a Unicode library: UTF-8 decoding, the decimal digits
// (Nd) and the format characters and separators (Cf, Zl, Zp).

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vok {

// The Unicode the tool needs, without a Unicode library: UTF-8 decoding and the two
// character properties it asks about, from tables written at build time (see
// tools/make_unicode_tables.cpp).

// What next_code_point gives for an ill-formed sequence.
constexpr std::int32_t ill_formed_utf8 = -1;

// The code point of the UTF-8 sequence at text[at], advancing `at` past it. For an ill-formed
// sequence (a byte that starts none, a missing or wrong continuation byte, an overlong form, a
// surrogate, past U+10FFFF), `at` advances past its longest start that some well-formed
// sequence has, one byte at least, and the result is ill_formed_utf8: so that each ill-formed
// stretch counts as the characters that U+FFFD replaces in the Unicode standard's practice.
// REQUIRES: at < text.size().
std::int32_t next_code_point(std::string_view text, std::size_t& at);

// The value (0 to 9) of `c` when it is a decimal digit (general category Nd), else -1.
int decimal_digit_value(std::int32_t c);

// Whether `c` is a format character (Cf), a line separator (Zl) or a paragraph separator (Zp).
bool is_format_or_separator(std::int32_t c);

}  // namespace vok
