// UTF-8 decoding and the digit and format-character lookups by binary search in the tables
// the build writes from ICU, or in the copy in the source tree.

#include "common/unicode.h"

#include <algorithm>
#include <span>

namespace vok {
namespace {

struct DigitRange {
  std::int32_t first;
  std::int32_t last;
  int value;  // of `first`; each next code point is one more
};

struct CodePointRange {
  std::int32_t first;
  std::int32_t last;
};

// The tables: written by the build from ICU where it has ICU, else the copy in the source tree.
#include VOK_UNICODE_TABLES

// The range of `ranges` (sorted, apart) that holds `c`, or nullptr.
template <typename Range>
const Range* range_of(std::span<const Range> ranges, std::int32_t c) {
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                   [](std::int32_t v, const Range& r) { return v < r.first; });
  if (it == ranges.begin()) return nullptr;
  const Range& range = *(it - 1);
  return c <= range.last ? &range : nullptr;
}

// Whether `byte` is a continuation byte within [low, high].
bool continues(std::uint8_t byte, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
  return byte >= low && byte <= high;
}

}  // namespace

std::int32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const std::uint8_t lead = s[at++];
  if (lead < 0x80) return lead;
  // The sequence's length and the range its second byte must lie in (the first continuation
  // byte is what rules out overlong forms, surrogates and code points past U+10FFFF).
  int trail = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  std::int32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return ill_formed_utf8;
  }
  for (int i = 0; i < trail; ++i, low = 0x80, high = 0xBF) {
    if (at == n || !continues(s[at], low, high)) return ill_formed_utf8;
    c = (c << 6) | (s[at++] & 0x3F);
  }
  return c;
}

int decimal_digit_value(std::int32_t c) {
  const DigitRange* range = range_of(std::span<const DigitRange>(decimal_digits), c);
  return range == nullptr ? -1 : range->value + (c - range->first);
}

bool is_format_or_separator(std::int32_t c) {
  return range_of(std::span<const CodePointRange>(format_or_separator), c) != nullptr;
}

}  // namespace vok
