// The record printer, whose one formatting routine both prints a line and counts its length,
// so that a record's cost is its printed length; the packed style and comment escaping.

#include "recipe/writer.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>

#include "common/format.h"

namespace vok {
namespace {

// Writes what it is given to memory that has room for it.
struct PrintSink {
  // The next byte to write; after a whole record it is the end of the line, which print_record
  // returns.
  char* at;

  void put(std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  }
  void put_decimal(int value) {
    // The 16 is enough for an int in decimal and says nothing of the room left in the output,
    // which the caller must have provided. No terminating zero is written.
    const std::to_chars_result result = std::to_chars(at, at + 16, value);
    at = result.ptr;
  }
  void put_hex_number(std::uint64_t value, int min_digits = 1) {
    *at++ = '0';
    *at++ = 'x';
    at = print_hex_digits(at, value, min_digits);
  }
  void put_hex_data(const std::uint8_t* data, std::uint64_t size) {
    at = print_hex_bytes(at, data, static_cast<std::size_t>(size));
  }
};

// Counts what it would be given; never looks at the data bytes.
struct CountSink {
  std::size_t length = 0;

  void put(std::string_view text) { length += text.size(); }
  void put_decimal(int value) {
    // Converts into scratch space just to learn the length, so the count follows the same to_chars
    // as PrintSink.
    char digits[16];
    length +=
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  }
  void put_hex_number(std::uint64_t value, int min_digits = 1) {
    // Two for "0x", then the digits or the least width, whichever is larger: 0x80 with min_digits
    // 7 counts 2 + 7 = 9, as it prints 0x0000080.
    length += 2 + static_cast<std::size_t>(std::max(min_digits, hex_digit_count(value)));
  }
  // Two hex digits a byte. The pointer is left unread, which lets literal_cost pass null.
  void put_hex_data(const std::uint8_t*, std::uint64_t size) { length += 2 * size; }
};

// The one place that says how each kind of record is printed.
template <typename Sink>
void format_copy(Sink& sink, std::uint64_t rom_off, int d, std::uint64_t disk_off,
                 std::uint64_t len, RecordStyle style = {}) {
  // Any change to the text here changes the printed line and its cost together. For rom_off 0x100,
  // d 2, disk_off 0x200 and len 0x80 in the plain style, the line is 47 bytes with its line feed.
  sink.put("COPY rom_off=");
  sink.put_hex_number(rom_off, style.rom_off_digits);
  sink.put(" d=");
  sink.put_decimal(d);
  sink.put(" disk_off=");
  sink.put_hex_number(disk_off, style.disk_off_digits);
  sink.put(" len=");
  sink.put_hex_number(len, style.len_digits);
  sink.put("\n");
}

template <typename Sink>
void format_literal(Sink& sink, std::uint64_t rom_off, const std::uint8_t* data, std::uint64_t size,
                    RecordStyle style = {}) {
  if (style.data_first) {
    sink.put("LITERAL data=");
    sink.put_hex_data(data, size);
    sink.put(" rom_off=");
    sink.put_hex_number(rom_off, style.rom_off_digits);
  } else {
    sink.put("LITERAL rom_off=");
    sink.put_hex_number(rom_off, style.rom_off_digits);
    sink.put(" data=");
    sink.put_hex_data(data, size);
  }
  sink.put("\n");
}

template <typename Sink>
void format_rle(Sink& sink, std::uint64_t rom_off, std::uint8_t byte, std::uint64_t len,
                RecordStyle style = {}) {
  sink.put("RLE rom_off=");
  sink.put_hex_number(rom_off, style.rom_off_digits);
  sink.put(" byte=");
  // The style sets no width for the byte, so even packed RLE lines differ in length between a
  // one-digit and a two-digit value.
  sink.put_hex_number(byte);
  sink.put(" len=");
  sink.put_hex_number(len, style.len_digits);
  sink.put("\n");
}

template <typename Sink>
void format_record(Sink& sink, const Record& record, RecordStyle style) {
  // Checked before the casts below, which would turn a negative number into a huge unsigned one.
  // Builds with NDEBUG drop the check, so callers must keep to it.
  assert(record.rom_off >= 0 && record.len >= 0 && record.disk_off >= 0);
  const auto rom_off = static_cast<std::uint64_t>(record.rom_off);
  const auto len = static_cast<std::uint64_t>(record.len);
  switch (record.kind) {
    case RecordKind::COPY:
      assert(record.d >= 1 && record.d <= 8);
      format_copy(sink, rom_off, static_cast<int>(record.d),
                  static_cast<std::uint64_t>(record.disk_off), len, style);
      break;
    case RecordKind::LITERAL:
      format_literal(sink, rom_off, record.literal, len, style);
      break;
    case RecordKind::RLE:
      // Only the low eight bits of the field are printed.
      format_rle(sink, rom_off, static_cast<std::uint8_t>(record.byte & 0xFF), len, style);
      break;
  }
}

void append_escape(std::string& out, char kind, std::uint32_t value, int digits) {
  // Room for the backslash, the kind and at most four digits, so `value` must fit in 16 bits. The
  // length comes from `end`, as there is no terminator.
  char escape[2 + 4] = {'\\', kind};
  const char* end = print_hex_digits(escape + 2, value, digits);
  out.append(escape, static_cast<std::size_t>(end - escape));
}

}  // namespace

RecordStyle RecordStyle::packed(std::uint64_t image_size, std::uint64_t disk_size) {
  // The largest offset is one less than the size, and an empty image counts as offset 0. The | 1
  // makes an even count odd: size 0x1000000 has last offset 0xffffff, 6 digits, giving 7. With n
  // data bytes a LITERAL line is then 32 + 2n bytes, an even length. The min keeps 16 digits from
  // becoming 17.
  const int image_digits = std::min(hex_digit_count(image_size > 0 ? image_size - 1 : 0) | 1, 16);
  const int disk_digits = hex_digit_count(disk_size > 0 ? disk_size - 1 : 0);
  return RecordStyle{image_digits, image_digits, disk_digits, true};
}

char* print_record(char* out, const Record& record, RecordStyle style) {
  PrintSink sink{out};
  format_record(sink, record, style);
  return sink.at;
}

void append_record(std::string& out, const Record& record, RecordStyle style) {
  const std::size_t at = out.size();
  // Both calls must get the same record and style, since the line is written into exactly the
  // space counted here. `at` is an index, so it stays good when the resize moves the string's
  // storage.
  out.resize(at + record_cost(record, style));
  print_record(out.data() + at, record, style);
}

std::size_t record_cost(const Record& record, RecordStyle style) {
  CountSink sink;
  format_record(sink, record, style);
  return sink.length;
}

std::size_t copy_cost(std::uint64_t rom_off, int d, std::uint64_t disk_off, std::uint64_t len) {
  CountSink sink;
  // Priced in the plain style, format_copy's default; a packed line can be longer.
  format_copy(sink, rom_off, d, disk_off, len);
  return sink.length;
}

std::size_t literal_cost(std::uint64_t rom_off, std::uint64_t data_size) {
  CountSink sink;
  format_literal(sink, rom_off, nullptr, data_size);
  return sink.length;
}

std::size_t rle_cost(std::uint64_t rom_off, std::uint8_t byte, std::uint64_t len) {
  CountSink sink;
  format_rle(sink, rom_off, byte, len);
  return sink.length;
}

std::string escape_for_comment(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The backslash is escaped too, so that a backslash in the output always begins an escape made
    // here. A tab becomes \x09.
    if (c < 0x20 || c == 0x7F || c == '\\') {
      append_escape(out, 'x', c, 2);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x85) {
      append_escape(out, 'u', 0x85, 4);  // NEL
      // Skips the second byte of the NEL just escaped; the loop's own step skips the first.
      ++i;
    } else if (c == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // LS is E2 80 A8 and PS is E2 80 A9, so the third byte alone chooses between them.
      append_escape(out, 'u', text[i + 2] == '\xA8' ? 0x2028 : 0x2029, 4);
      i += 2;
    } else {
      // Bytes of other non-ASCII characters pass one at a time, unchanged, as does a 0xC2 or 0xE2
      // with too few bytes after it.
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace vok
