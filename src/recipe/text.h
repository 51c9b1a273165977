// The recipe's text as well-formed UTF-8 and the white space, line breaks and tokens that the
// reader splits it by.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vok {

// The recipe's text as well-formed UTF-8. When the file's bytes already are well-formed
// UTF-8 (the usual case) the text is a view of them and nothing is copied; otherwise it is
// a decoded copy in which each maximal subpart of an ill-formed sequence became one U+FFFD.
// The view is made on each call to view(), never kept, so the object moves freely.
// REQUIRES: the bytes passed to decode_utf8 remain live while view() is used.
class Utf8Text {
 public:
  Utf8Text() = default;
  // The text is `bytes` themselves, which must be well-formed UTF-8.
  static Utf8Text borrowed(std::string_view bytes) { return Utf8Text(bytes, {}, false); }
  // The text is `decoded`, held here.
  static Utf8Text owned(std::string decoded) { return Utf8Text({}, std::move(decoded), true); }

  // Valid until the object is changed or destroyed (and, when borrowed, while the bytes
  // live); a move leaves it to be fetched again from the new object.
  std::string_view view() const { return owned_ ? std::string_view(storage_) : borrowed_; }

 private:
  Utf8Text(std::string_view borrowed, std::string storage, bool owned)
      : borrowed_(borrowed), storage_(std::move(storage)), owned_(owned) {}

  std::string_view borrowed_;
  std::string storage_;
  bool owned_ = false;
};

Utf8Text decode_utf8(std::string_view bytes);

// The recipe's white space and line breaks, on well-formed UTF-8. Each returns the length in
// bytes of the character that starts at `at` (or, for the _before form, ends just before
// `at`) when it belongs to the set, else 0.
//
// White space: U+0009..U+000D, U+001C..U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
// Line breaks: LF, VT, FF, CR, FS, GS, RS, NEL, LS, PS (CR LF is handled by the line reader).
// ASCII is answered inline from a table; other characters are decoded.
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

namespace text_detail {

enum : std::uint8_t { white = 1, line_break = 2, non_ascii = 4 };

// Character classes of the bytes: ASCII white space and breaks, and the bytes >= 0x80 that
// need decoding.
struct ByteClasses {
  std::uint8_t of[256];
  constexpr ByteClasses() : of() {
    for (int c = 0x09; c <= 0x0D; ++c) of[c] = white;
    for (int c = 0x1C; c <= 0x20; ++c) of[c] = white;
    for (int c = 0x0A; c <= 0x0D; ++c) of[c] |= line_break;
    for (int c = 0x1C; c <= 0x1E; ++c) of[c] |= line_break;
    for (int c = 0x80; c <= 0xFF; ++c) of[c] = non_ascii;
  }
};
inline constexpr ByteClasses classes;

inline std::uint8_t class_of(char c) { return classes.of[static_cast<unsigned char>(c)]; }

std::size_t non_ascii_white_space_at(std::string_view text, std::size_t at);
std::size_t non_ascii_line_break_at(std::string_view text, std::size_t at);

}  // namespace text_detail

inline std::size_t white_space_at(std::string_view text, std::size_t at) {
  const std::uint8_t c = text_detail::class_of(text[at]);
  if (c & text_detail::non_ascii) return text_detail::non_ascii_white_space_at(text, at);
  return c & text_detail::white;
}

inline std::size_t line_break_at(std::string_view text, std::size_t at) {
  const std::uint8_t c = text_detail::class_of(text[at]);
  if (c & text_detail::non_ascii) return text_detail::non_ascii_line_break_at(text, at);
  return (c & text_detail::line_break) ? 1 : 0;
}

// The position of the first character from `at` on that is no white space, or text.size().
inline std::size_t skip_white_space(std::string_view text, std::size_t at) {
  std::size_t length = 0;
  while (at < text.size() && (length = white_space_at(text, at)) != 0) at += length;
  return at;
}

// The position of the first white space from `at` on, or text.size(). When `equals` is
// given, it receives the position of the first "=" before that, or npos.
inline std::size_t token_end(std::string_view text, std::size_t at, std::size_t* equals = nullptr) {
  if (equals != nullptr) *equals = std::string_view::npos;
  for (; at < text.size(); ++at) {
    const std::uint8_t c = text_detail::class_of(text[at]);
    if (c == 0) {
      if (equals != nullptr && text[at] == '=' && *equals == std::string_view::npos) *equals = at;
    } else if ((c & text_detail::white) || text_detail::non_ascii_white_space_at(text, at) != 0) {
      break;
    }
    // Other bytes of non-ASCII characters belong to the token.
  }
  return at;
}

inline bool Tokens::next(std::string_view& token) {
  const std::size_t begin = skip_white_space(text_, at_);
  if (begin >= text_.size()) return false;
  at_ = token_end(text_, begin);
  token = text_.substr(begin, at_ - begin);
  return true;
}

}  // namespace vok
