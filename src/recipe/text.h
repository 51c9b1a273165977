#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vok {

// The recipe's text as well-formed UTF-8. When the file's bytes already are well-formed
// UTF-8 (the usual case) the text is a view of them and nothing is copied; otherwise it is
// a decoded copy in which each maximal subpart of an ill-formed sequence became one U+FFFD.
// REQUIRES: the bytes passed to decode_utf8 remain live while `view` is used.
struct Utf8Text {
  std::string_view view;
  std::string storage;  // used only when replacements were made
};

Utf8Text decode_utf8(std::string_view bytes);

// The recipe's white space and line breaks, on well-formed UTF-8. Each returns the length in
// bytes of the character that starts at `at` (or, for the _before form, ends just before
// `at`) when it belongs to the set, else 0.
//
// White space: U+0009..U+000D, U+001C..U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
// Line breaks: LF, VT, FF, CR, FS, GS, RS, NEL, LS, PS (CR LF is handled by the line reader).
std::size_t white_space_at(std::string_view text, std::size_t at);
std::size_t white_space_before(std::string_view text, std::size_t at);
std::size_t line_break_at(std::string_view text, std::size_t at);

// `text` without white space at either end.
std::string_view trim(std::string_view text);

// Splits `text` into tokens: maximal runs of characters that are not white space.
// Call next() until it returns false.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  bool next(std::string_view& token);

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace vok
