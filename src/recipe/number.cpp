// The number syntax: a plain loop for short ASCII numbers, then the full grammar with Unicode
// digits, "_" separators and overflow checks, and the messages for rejected numbers and data.

#include "recipe/number.h"

#include <limits>
#include <string>

#include "common/failure.h"
#include "common/unicode.h"
#include "recipe/digits.h"
#include "recipe/hex_decode.h"
#include "recipe/text.h"

namespace vok {
namespace {

constexpr int not_a_digit = -1;

// The value of the Unicode decimal digit (general category Nd) at `at`, advancing `at` past
// it; not_a_digit when the character there is none.
int unicode_digit_at(std::string_view text, std::size_t& at) {
  std::size_t i = at;
  const int value = decimal_digit_value(next_code_point(text, i));
  if (value < 0) return not_a_digit;
  at = i;
  return value;
}

// Reads digits in base 10 or 16 from `at` to the end of `text`, with single "_" between
// digits (and, when `underscore_first`, one directly before the first digit). Accumulates
// the magnitude, noting overflow past `limit` instead of wrapping; a malformed text wins
// over an overflow.
NumberError read_digits(std::string_view text, std::size_t at, unsigned base, bool underscore_first,
                        std::uint64_t limit, std::uint64_t& magnitude) {
  const std::uint8_t* ascii = base == 16 ? digit_values.hex : digit_values.decimal;
  if (underscore_first && at < text.size() && text[at] == '_') ++at;
  bool overflow = false;
  bool need_digit = true;
  magnitude = 0;
  // Below `safe`, magnitude * base + digit cannot pass `limit`: no division per digit.
  const std::uint64_t safe = (limit - (base - 1)) / base;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    int digit;
    if (c < 0x80) {
      if (c == '_' && !need_digit) {
        ++at;
        need_digit = true;
        continue;
      }
      digit = ascii[c] == not_digit ? not_a_digit : ascii[c];
      ++at;
    } else {
      digit = unicode_digit_at(text, at);
    }
    if (digit == not_a_digit) return NumberError::malformed;
    const auto d = static_cast<std::uint64_t>(digit);
    if (magnitude > safe && magnitude > (limit - d) / base) overflow = true;
    if (!overflow) magnitude = magnitude * base + d;
    need_digit = false;
  }
  if (need_digit) return NumberError::malformed;
  return overflow ? NumberError::out_of_range : NumberError::none;
}

constexpr std::uint64_t max_positive = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t max_negative = max_positive + 1;

NumberResult decimal_form(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    at = 1;
  }
  std::uint64_t magnitude = 0;
  const NumberError error =
      read_digits(text, at, 10, false, negative ? max_negative : max_positive, magnitude);
  if (error != NumberError::none) return {0, error};
  if (!negative) return {static_cast<std::int64_t>(magnitude), NumberError::none};
  // -2^63 has no positive counterpart; negate in unsigned arithmetic.
  return {static_cast<std::int64_t>(0 - magnitude), NumberError::none};
}

NumberResult hex_form(std::string_view text) {
  std::uint64_t magnitude = 0;
  const NumberError error = read_digits(text, 2, 16, true, max_positive, magnitude);
  if (error != NumberError::none) return {0, error};
  return {static_cast<std::int64_t>(magnitude), NumberError::none};
}

bool has_hex_prefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Most numbers in a recipe are short runs of ASCII digits after an optional "0x": read
// them in one tight loop, leaving anything else (underscores, signs, Unicode digits, long
// values that need overflow checks) to the full grammar. False when it does not apply.
bool read_plain_number(std::string_view text, std::int64_t& value) {
  const bool hex = has_hex_prefix(text);
  const std::size_t begin = hex ? 2 : 0;
  std::uint64_t magnitude = 0;
  const std::size_t count = read_plain_digits(text, begin, hex, magnitude);
  if (count == 0 || begin + count != text.size()) return false;
  if (count > (hex ? max_plain_hex_digits : max_plain_decimal_digits)) return false;
  value = static_cast<std::int64_t>(magnitude);
  return true;
}
}  // namespace

NumberResult read_number(std::string_view token, NumberForm form) {
  if (form == NumberForm::decimal) return decimal_form(token);
  std::int64_t value = 0;
  if (read_plain_number(token, value)) return {value, NumberError::none};
  return has_hex_prefix(token) ? hex_form(token) : decimal_form(token);
}

NumberErrorText number_error_text(NumberError error, NumberForm form) {
  if (error == NumberError::out_of_range) {
    return {"number '", "' is out of range (allowed: -9223372036854775808 to 9223372036854775807)"};
  }
  const char* expected =
      form == NumberForm::decimal ? "decimal digits" : "decimal digits, or 0x and hex digits";
  return {"malformed number '",
          std::string("' (expected ") + expected + ", with single '_' between digits)"};
}

std::string number_error_message(NumberError error, std::string_view text, NumberForm form) {
  const NumberErrorText around = number_error_text(error, form);
  return around.before + std::string(text) + around.after;
}

std::int64_t parse_number(std::string_view s) {
  const NumberResult result = read_number(trim(s));
  if (result.error != NumberError::none) {
    throw Failure(exit_status::bad_data, number_error_message(result.error, s));
  }
  return result.value;
}

HexDataError read_hex_data(std::string_view text, std::uint8_t* out) {
  // The first character that is no hex digit says more than an odd count, so it comes
  // first. Every byte before it is an ASCII digit: its character position is its byte one.
  const std::size_t digits = decode_hex(text, out);
  if (digits < text.size()) return {HexDataError::bad_character, digits + 1};
  if (text.size() % 2 != 0) return {HexDataError::odd_digit_count, 0};
  return {};
}

HexDataError check_hex_data(std::string_view text) {
  // Decoded a stretch at a time into a scratch buffer; each stretch starts on a pair.
  constexpr std::size_t stretch = 8192;
  std::uint8_t scratch[stretch / 2];
  for (std::size_t at = 0; at < text.size(); at += stretch) {
    const std::string_view digits_here = text.substr(at, stretch);
    const std::size_t digits = decode_hex(digits_here, scratch);
    if (digits < digits_here.size()) return {HexDataError::bad_character, at + digits + 1};
  }
  if (text.size() % 2 != 0) return {HexDataError::odd_digit_count, 0};
  return {};
}

}  // namespace vok
