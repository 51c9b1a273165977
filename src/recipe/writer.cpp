#include "recipe/writer.h"

#include <bit>
#include <cassert>

namespace vok {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Appends what it is given.
struct AppendSink {
  std::string& out;

  void put(std::string_view text) { out += text; }
  void put_decimal(int value) { out += std::to_string(value); }
  void put_hex_number(std::uint64_t value) {
    out += "0x";
    for (int shift = (hex_digit_count(value) - 1) * 4; shift >= 0; shift -= 4) {
      out += hex_digits[(value >> shift) & 0xF];
    }
  }
  void put_hex_data(const std::uint8_t* data, std::uint64_t size) {
    const std::size_t at = out.size();
    out.resize(at + 2 * size);
    for (std::uint64_t i = 0; i < size; ++i) {
      out[at + 2 * i] = hex_digits[data[i] >> 4];
      out[at + 2 * i + 1] = hex_digits[data[i] & 0xF];
    }
  }
};

// Counts what it would be given; never looks at the data bytes.
struct CountSink {
  std::size_t length = 0;

  void put(std::string_view text) { length += text.size(); }
  void put_decimal(int value) { length += std::to_string(value).size(); }
  void put_hex_number(std::uint64_t value) {
    length += 2 + static_cast<std::size_t>(hex_digit_count(value));
  }
  void put_hex_data(const std::uint8_t*, std::uint64_t size) { length += 2 * size; }
};

// The one place that says how each kind of record is printed.
template <typename Sink>
void format_copy(Sink& sink, std::uint64_t rom_off, int d, std::uint64_t disk_off,
                 std::uint64_t len) {
  sink.put("COPY rom_off=");
  sink.put_hex_number(rom_off);
  sink.put(" d=");
  sink.put_decimal(d);
  sink.put(" disk_off=");
  sink.put_hex_number(disk_off);
  sink.put(" len=");
  sink.put_hex_number(len);
  sink.put("\n");
}

template <typename Sink>
void format_literal(Sink& sink, std::uint64_t rom_off, const std::uint8_t* data,
                    std::uint64_t size) {
  sink.put("LITERAL rom_off=");
  sink.put_hex_number(rom_off);
  sink.put(" data=");
  sink.put_hex_data(data, size);
  sink.put("\n");
}

template <typename Sink>
void format_rle(Sink& sink, std::uint64_t rom_off, std::uint8_t byte, std::uint64_t len) {
  sink.put("RLE rom_off=");
  sink.put_hex_number(rom_off);
  sink.put(" byte=");
  sink.put_hex_number(byte);
  sink.put(" len=");
  sink.put_hex_number(len);
  sink.put("\n");
}

template <typename Sink>
void format_record(Sink& sink, const Record& record) {
  assert(record.rom_off >= 0 && record.len >= 0 && record.disk_off >= 0);
  const auto rom_off = static_cast<std::uint64_t>(record.rom_off);
  const auto len = static_cast<std::uint64_t>(record.len);
  switch (record.kind) {
    case RecordKind::COPY:
      assert(record.d >= 1 && record.d <= 8);
      format_copy(sink, rom_off, static_cast<int>(record.d),
                  static_cast<std::uint64_t>(record.disk_off), len);
      break;
    case RecordKind::LITERAL:
      format_literal(sink, rom_off, record.literal, len);
      break;
    case RecordKind::RLE:
      format_rle(sink, rom_off, static_cast<std::uint8_t>(record.byte & 0xFF), len);
      break;
  }
}

void append_escape(std::string& out, char kind, std::uint32_t value, int digits) {
  out += '\\';
  out += kind;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += hex_digits[(value >> shift) & 0xF];
}

}  // namespace

int hex_digit_count(std::uint64_t value) {
  return value == 0 ? 1 : (64 - std::countl_zero(value) + 3) / 4;
}

void append_record(std::string& out, const Record& record) {
  AppendSink sink{out};
  format_record(sink, record);
}

std::size_t record_cost(const Record& record) {
  CountSink sink;
  format_record(sink, record);
  return sink.length;
}

std::size_t copy_cost(std::uint64_t rom_off, int d, std::uint64_t disk_off, std::uint64_t len) {
  CountSink sink;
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
    if (c < 0x20 || c == 0x7F || c == '\\') {
      append_escape(out, 'x', c, 2);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x85) {
      append_escape(out, 'u', 0x85, 4);  // NEL
      ++i;
    } else if (c == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      append_escape(out, 'u', text[i + 2] == '\xA8' ? 0x2028 : 0x2029, 4);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace vok
