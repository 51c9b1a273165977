// The number syntax of recipes (decimal and "0x" hex, Unicode digits, "_", 64-bit signed) and
// the hex data syntax, with the reader's messages for what they reject.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vok {

// The number syntax of recipes.
//
//   number   = hex | decimal                      (after trimming white space)
//   hex      = "0" ("x" | "X") ["_"] hexdigit { ["_"] hexdigit }
//   decimal  = ["+" | "-"] digit { ["_"] digit }
//   hexdigit = "0".."9" | "a".."f" | "A".."F" | any Unicode decimal digit (Nd)
//   digit    = "0".."9" | any Unicode decimal digit (Nd), worth its value 0..9
//
// A text that starts with "0x" or "0X" is hex and nothing else; there is no fallback from
// one form to the other. Values are 64-bit signed; a value that does not fit is rejected,
// never cut or wrapped.

enum class NumberError : std::uint8_t { none, malformed, out_of_range };

// Which forms a number may take: both, or (for disk numbers) the decimal form alone, where
// a "0x" prefix is malformed.
enum class NumberForm : std::uint8_t { decimal_or_hex, decimal };

struct NumberResult {
  std::int64_t value = 0;
  NumberError error = NumberError::none;
};

// Reads `token` in the number syntax, limited to `form`. Reports a failure in the result
// rather than throwing: the reader adds the key and line to the message.
// REQUIRES: `token` is well-formed UTF-8 with no white space at either end (a value taken
// from a pair or a token); parse_number trims first.
NumberResult read_number(std::string_view token, NumberForm form = NumberForm::decimal_or_hex);

// The message for a failed read of `text` in `form`: "malformed number '…' (expected …)",
// naming only the forms allowed, or "number '…' is out of range (allowed: …)".
// REQUIRES: error != NumberError::none.
std::string number_error_message(NumberError error, std::string_view text,
                                 NumberForm form = NumberForm::decimal_or_hex);

// The same message in the two pieces around the text it quotes: number_error_message is
// before + text + after. REQUIRES: error != NumberError::none.
struct NumberErrorText {
  std::string before;
  std::string after;
};
NumberErrorText number_error_text(NumberError error, NumberForm form = NumberForm::decimal_or_hex);

// The number syntax, decimal or "0x" hex, as a throwing call: returns the value of `s`,
// trimmed of white space, or throws Failure (bad_data) whose message shows the rejected text.
std::int64_t parse_number(std::string_view s);

// Hex data: zero or more pairs of ASCII hex digits, each pair one byte, high digit first.
struct HexDataError {
  enum Kind : std::uint8_t { none, odd_digit_count, bad_character } kind = none;
  std::size_t position = 0;  // 1-based character position of the bad character
};

// Checks `text` as hex data and, when it is well formed, writes its bytes to `out` (on a
// failure `out` may hold some of them).
// REQUIRES: `out` has room for text.size() / 2 bytes.
HexDataError read_hex_data(std::string_view text, std::uint8_t* out);

// What read_hex_data says of `text`, without writing its bytes anywhere: for data that is
// rejected in any case (an odd number of digits), so that no room is taken for it.
HexDataError check_hex_data(std::string_view text);

}  // namespace vok
