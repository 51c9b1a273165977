// Record lines of the common shapes, read byte by byte in one pass with no tokens and no
// table of keys. Every test here is a narrowing of the full grammar: a line passes only
// when the full grammar would read the same record from it, and any doubt sends the line
// back to the full grammar, which also owns every failure message.

#include "recipe/fast_record.h"

#include <cstring>
#include <optional>
#include <span>

#include "recipe/digits.h"
#include "recipe/hex_decode.h"
#include "recipe/scan.h"
#include "recipe/text.h"

namespace vok {
namespace {

// A position in one line; each step either matches and moves on or fails and leaves the
// line to the full grammar.
class LineCursor {
 public:
  LineCursor(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  std::size_t at() const { return at_; }

  // Steps over `word` when the text goes on with it. The length is fixed at compile time,
  // so the compare is a few loads, not a call.
  template <std::size_t size>
  bool skip(const char (&word)[size]) {
    constexpr std::size_t length = size - 1;
    if (text_.size() - at_ < length || std::memcmp(text_.data() + at_, word, length) != 0) {
      return false;
    }
    at_ += length;
    return true;
  }

  // "0x"/"0X" and hex digits, or decimal digits: a number that needs no more of the grammar.
  bool number(std::int64_t& value) {
    if (text_.size() - at_ >= 2 && text_[at_] == '0' && (text_[at_ + 1] | 0x20) == 'x') {
      at_ += 2;
      return digits(true, max_plain_hex_digits, value);
    }
    return decimal(value);
  }

  bool decimal(std::int64_t& value) { return digits(false, max_plain_decimal_digits, value); }

  // Steps over the line's break, or stands at the end of the text.
  bool line_end() {
    if (at_ == text_.size()) return true;
    if (text_[at_] == '\n') {
      ++at_;
      return true;
    }
    if (text_[at_] != '\r') return false;
    at_ += at_ + 1 < text_.size() && text_[at_ + 1] == '\n' ? 2 : 1;
    return true;
  }

 private:
  // 1 to `most` ASCII digits, base 16 when `hex`, else base 10.
  bool digits(bool hex, std::size_t most, std::int64_t& value) {
    std::uint64_t magnitude = 0;
    const std::size_t count = read_plain_digits(text_, at_, hex, magnitude);
    at_ += count;
    if (count == 0 || count > most) return false;  // a longer run may have wrapped: unused
    value = static_cast<std::int64_t>(magnitude);
    return true;
  }

  std::string_view text_;
  std::size_t at_;
};

bool append_copy(LineCursor& line, std::uint64_t number, Recipe& recipe) {
  std::int64_t rom_off = 0, d = 0, disk_off = 0, len = 0;
  if (!line.skip("COPY rom_off=") || !line.number(rom_off) || !line.skip(" d=") ||
      !line.decimal(d) || !line.skip(" disk_off=") || !line.number(disk_off) ||
      !line.skip(" len=") || !line.number(len) || !line.line_end()) {
    return false;
  }
  recipe.records.push_back(Record::copy(rom_off, d, disk_off, len, number));
  return true;
}

bool append_rle(LineCursor& line, std::uint64_t number, Recipe& recipe) {
  std::int64_t rom_off = 0, byte = 0, len = 0;
  if (!line.skip("RLE rom_off=") || !line.number(rom_off) || !line.skip(" byte=") ||
      !line.number(byte) || !line.skip(" len=") || !line.number(len) || !line.line_end()) {
    return false;
  }
  recipe.records.push_back(Record::rle(rom_off, byte, len, number));
  return true;
}

// The bytes of the data value text[begin, end), in room taken from the recipe; nothing when
// it holds anything but pairs of hex digits (the room is then given back).
std::optional<std::span<const std::uint8_t>> data_of(std::string_view text, std::size_t begin,
                                                     std::size_t end, Recipe& recipe) {
  const std::string_view data = text.substr(begin, end - begin);
  if (data.size() % 2 != 0) return std::nullopt;
  std::uint8_t* bytes = recipe.allocate_literal(data.size() / 2);
  if (decode_hex(data, bytes) != data.size()) {
    recipe.give_back_literal(bytes, data.size() / 2);  // the full grammar takes its own
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(bytes, data.size() / 2);
}

// Either "rom_off=N data=H", the data running to the line's break, or "data=H rom_off=N",
// the data running to the one space before rom_off. Anything else goes to the full grammar.
bool append_literal(std::string_view text, LineCursor& line, std::uint64_t number, Recipe& recipe) {
  if (!line.skip("LITERAL ")) return false;
  const std::size_t line_end = find_break_or_non_ascii(text, line.at());
  std::int64_t rom_off = 0;
  std::size_t data_begin = 0;
  std::size_t data_end = line_end;
  LineCursor rest(text, line_end);
  if (line.skip("rom_off=")) {
    if (!line.number(rom_off) || !line.skip(" data=")) return false;
    data_begin = line.at();
  } else {
    if (!line.skip("data=")) return false;
    data_begin = line.at();
    const void* space = std::memchr(text.data() + data_begin, ' ', line_end - data_begin);
    if (space == nullptr) return false;
    data_end = static_cast<std::size_t>(static_cast<const char*>(space) - text.data());
    rest = LineCursor(text, data_end);
    if (!rest.skip(" rom_off=") || !rest.number(rom_off)) return false;
  }
  if (!rest.line_end()) return false;
  const std::optional<std::span<const std::uint8_t>> bytes =
      data_of(text, data_begin, data_end, recipe);
  if (!bytes) return false;
  line = rest;
  recipe.records.push_back(Record::literal_of(rom_off, *bytes, number));
  return true;
}

}  // namespace

std::size_t append_common_record(std::string_view text, std::size_t at, std::uint64_t line,
                                 Recipe& recipe) {
  LineCursor cursor(text, at);
  bool appended = false;
  switch (text[at]) {
    case 'C':
      appended = append_copy(cursor, line, recipe);
      break;
    case 'R':
      appended = append_rle(cursor, line, recipe);
      break;
    case 'L':
      appended = append_literal(text, cursor, line, recipe);
      break;
    default:
      break;
  }
  return appended ? cursor.at() : std::string_view::npos;
}

}  // namespace vok
