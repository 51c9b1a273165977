// The reader's one-pass path for COPY, LITERAL and RLE lines of the shapes recipe writers
// give them; the full grammar in reader.cpp takes every other line and gives the failures.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recipe/recipe.h"

namespace vok {

// Record lines in the shapes that recipe writers give them, read in one pass:
//
//   COPY rom_off=N d=D disk_off=N len=N
//   LITERAL rom_off=N data=H
//   LITERAL data=H rom_off=N
//   RLE rom_off=N byte=N len=N
//
// each at the very start of its line, with single spaces, the keys in this order and once,
// and the line's break (LF, CR LF or CR) or the end of the text right after the last value.
// N is "0x" or "0X" and 1 to 15 ASCII hex digits, or 1 to 18 ASCII decimal digits; D is 1 to
// 18 ASCII decimal digits; H is an even number of ASCII hex digits. Such a line reads the
// same by the full grammar, and no value of that shape can overflow. Anything else (white
// space of another kind or amount, signs, "_", other digits, other keys or orders, longer
// numbers, other breaks, a bad value) is left to the full grammar, which gives the failures.

// When the line that starts at `at` has one of these shapes, appends its record, with
// `line` as its line number, to recipe.records (its data bytes to the recipe's literal
// storage) and returns the position just past the line's break, or text.size(). Otherwise
// returns std::string_view::npos, and recipe.records is as it was.
// REQUIRES: at < text.size(). The record keeps no view of `text`.
std::size_t append_common_record(std::string_view text, std::size_t at, std::uint64_t line,
                                 Recipe& recipe);

}  // namespace vok
