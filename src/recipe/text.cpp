// The recipe text as UTF-8, borrowed when already well formed and decoded otherwise, and its
// white space, line breaks and tokens: a table for ASCII, decoding for the rest.

#include "recipe/text.h"

#include <cstdint>

#include "common/unicode.h"

namespace vok {
namespace {

bool is_ascii_white_space(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

bool is_white_space_code_point(std::uint32_t c) {
  if (c < 0x80) return is_ascii_white_space(static_cast<unsigned char>(c));
  switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_line_break_code_point(std::uint32_t c) {
  return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x0085 || c == 0x2028 ||
         c == 0x2029;
}

// Decodes the character of well-formed UTF-8 at `at`; sets `length` to its byte count.
std::uint32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length) {
  std::size_t i = at;
  // next_code_point moves `i` past what it decoded, so the distance from `at` is the character's
  // byte length.
  const std::int32_t c = next_code_point(text, i);
  length = i - at;
  // U+FFFD is in neither the white space nor the line break set, so callers answer 0 for a
  // sequence that does not decode.
  return c == ill_formed_utf8 ? 0xFFFD : static_cast<std::uint32_t>(c);
}

// True when every byte is ASCII; checked eight bytes at a time.
bool is_ascii(std::string_view bytes) {
  // ORs all the bytes together and tests the top bits once at the end. Byte order does not matter,
  // since the mask asks the same of each byte of the word.
  std::size_t i = 0;
  std::uint64_t high_bits = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    __builtin_memcpy(&word, bytes.data() + i, 8);
    high_bits |= word;
  }
  // The last zero to seven bytes fall in the low byte of `high_bits`, which the mask also covers.
  for (; i < bytes.size(); ++i) high_bits |= static_cast<unsigned char>(bytes[i]);
  return (high_bits & 0x8080808080808080ULL) == 0;
}

}  // namespace

Utf8Text decode_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return Utf8Text::borrowed(bytes);
  const std::size_t n = bytes.size();
  std::string decoded;
  bool replaced = false;
  for (std::size_t i = 0; i < n;) {
    const std::size_t start = i;
    const bool ill_formed = next_code_point(bytes, i) == ill_formed_utf8;
    // Only the first ill-formed sequence starts a copy, beginning with the well-formed text before
    // it. The reserve allows for growth, because a one-byte subpart becomes three bytes; the
    // string still grows if that is not enough.
    if (ill_formed && !replaced) {
      decoded.reserve(n + n / 2);
      decoded.assign(bytes.substr(0, start));
      replaced = true;
    }
    if (ill_formed) {
      decoded += "\xEF\xBF\xBD";
    } else if (replaced) {
      // Well-formed characters are copied only once a copy exists; until then the input itself may
      // still be the answer.
      decoded.append(bytes.substr(start, i - start));
    }
  }
  if (!replaced) return Utf8Text::borrowed(bytes);
  return Utf8Text::owned(std::move(decoded));
}

namespace text_detail {

std::size_t non_ascii_white_space_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The non-ASCII white space starts with only these bytes: 0xC2 for U+0085 and U+00A0, 0xE1 for
  // U+1680, 0xE2 for U+2000 to U+205F, 0xE3 for U+3000. Other characters are turned away without
  // decoding.
  if (lead != 0xC2 && lead != 0xE1 && lead != 0xE2 && lead != 0xE3) return 0;
  std::size_t length = 0;
  return is_white_space_code_point(code_point_at(text, at, length)) ? length : 0;
}

std::size_t non_ascii_line_break_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead != 0xC2 && lead != 0xE2) return 0;  // lead bytes of NEL, LS and PS
  std::size_t length = 0;
  return is_line_break_code_point(code_point_at(text, at, length)) ? length : 0;
}

}  // namespace text_detail

// Needs `at` >= 1, since it reads the byte before `at` first.
std::size_t white_space_before(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at - 1]);
  if (c < 0x80) return is_ascii_white_space(c) ? 1 : 0;
  std::size_t start = at - 1;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, at most four bytes before
  // `at`, the longest UTF-8 sequence. For U+3000, E3 80 80, `start` goes from at - 1 to at - 3.
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t length = 0;
  const std::uint32_t code_point = code_point_at(text, start, length);
  // The decoded character must end exactly at `at`; otherwise the bytes stepped over are not one
  // whole character and the answer is 0.
  return start + length == at && is_white_space_code_point(code_point) ? length : 0;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const std::size_t length = white_space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  // Keeping `end` above `begin` meets white_space_before's need for a byte to read; text that is
  // all white space ends as an empty view.
  while (end > begin) {
    const std::size_t length = white_space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vok
