#include "common/terminal_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

namespace vok {
namespace {

bool is_plain_ascii(std::string_view line) {
  for (const char c : line) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool is_hidden(UChar32 c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

void append_escape(std::string& out, const char* format, std::uint32_t value) {
  char escape[16];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

// Appends the character at line[at, next) as it is shown; `c` is its code point, or
// negative for bytes that are not UTF-8.
void append_shown(std::string& out, std::string_view line, std::int32_t at, std::int32_t next,
                  UChar32 c) {
  if (c < 0) {
    for (std::int32_t i = at; i < next; ++i) {
      append_escape(out, "\\x%02x", static_cast<std::uint8_t>(line[static_cast<std::size_t>(i)]));
    }
  } else if (c < 0x20 || c == 0x7f) {
    append_escape(out, "\\x%02x", static_cast<std::uint32_t>(c));
  } else if (!is_hidden(c)) {
    out.append(line.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(next - at)));
  } else {
    append_escape(out, c > 0xffff ? "\\U%08x" : "\\u%04x", static_cast<std::uint32_t>(c));
  }
}

// Whether `byte` starts a character: anything but a UTF-8 continuation byte.
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::string cut_quoted(std::string_view message, std::size_t at, std::size_t size,
                       std::size_t max_characters) {
  return cut_quoted(message.substr(0, at), message.substr(at, size), message.substr(at + size),
                    max_characters);
}

std::string cut_quoted(std::string_view before, std::string_view quoted, std::string_view after,
                       std::size_t max_characters) {
  std::size_t characters = 0;
  std::size_t cut = quoted.size();
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (!starts_character(quoted[i])) continue;
    if (characters == max_characters) cut = i;
    ++characters;
  }
  std::string shown(before);
  if (characters <= max_characters) {
    shown += quoted;
    shown += after;
    return shown;
  }
  shown += quoted.substr(0, cut);
  shown += "\u2026";
  if (after.starts_with('\'')) {
    shown += '\'';
    after.remove_prefix(1);
  }
  shown += " [" + std::to_string(characters - max_characters) + " more characters]";
  shown += after;
  return shown;
}

std::string escape_for_terminal(std::string_view line, std::size_t max_characters) {
  if (line.size() <= max_characters && is_plain_ascii(line)) return std::string(line);
  std::string shown;
  // The decoder counts in 32 bits; bytes past that are counted as one character each.
  const std::string_view head = line.substr(0, std::size_t{INT32_MAX});
  std::size_t characters = line.size() - head.size();
  const auto length = static_cast<std::int32_t>(head.size());
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 c;
// ICU's decoding macro narrows inside itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    U8_NEXT(head.data(), at, length, c);
#pragma GCC diagnostic pop
    if (characters++ < max_characters) append_shown(shown, line, start, at, c);
  }
  if (characters > max_characters) {
    shown += "\u2026 [" + std::to_string(characters - max_characters) + " more characters]";
  }
  return shown;
}

}  // namespace vok
