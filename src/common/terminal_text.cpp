// Escaping recipe text and paths for a terminal and cutting a long quoted token, as pure
// transforms over UTF-8 decoded by common/unicode; the console and the reports call them.

#include "common/terminal_text.h"

#include <cstdint>
#include <cstdio>

#include "common/unicode.h"

namespace vok {
namespace {

bool is_plain_ascii(std::string_view line) {
  for (const char c : line) {
    // Bytes from 0x80 up fail either way: negative where char is signed, above 0x7e where it is
    // not.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool is_hidden(std::int32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  return is_format_or_separator(c);
}

void append_escape(std::string& out, const char* format, std::uint32_t value) {
  char escape[16];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

// Appends the character at line[at, next) as it is shown; `c` is its code point, or
// negative for bytes that are not UTF-8.
void append_shown(std::string& out, std::string_view line, std::size_t at, std::size_t next,
                  std::int32_t c) {
  if (c < 0) {
    for (std::size_t i = at; i < next; ++i) {
      append_escape(out, "\\x%02x", static_cast<std::uint8_t>(line[i]));
    }
  } else if (c < 0x20 || c == 0x7f) {
    append_escape(out, "\\x%02x", static_cast<std::uint32_t>(c));
  } else if (!is_hidden(c)) {
    out.append(line.substr(at, next - at));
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
  // Characters are decoded in the first 2^31-1 bytes; bytes past that are counted as one
  // character each.
  const std::string_view head = line.substr(0, std::size_t{INT32_MAX});
  std::size_t characters = line.size() - head.size();
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t start = at;
    const std::int32_t c = next_code_point(head, at);
    if (characters++ < max_characters) append_shown(shown, line, start, at, c);
  }
  if (characters > max_characters) {
    shown += "\u2026 [" + std::to_string(characters - max_characters) + " more characters]";
  }
  return shown;
}

}  // namespace vok
