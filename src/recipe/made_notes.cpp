// The notes' grammar is in made_notes.h. The head is read line by line up to the first line
// that is neither a comment, the tag nor a digest line; the end line is looked for at the
// back, where vok make puts it, so that a recipe of any length costs its last lines and one
// count of its line feeds (on the threads); only a recipe whose last line is no end line is
// searched whole for one, among its '#'.

#include "recipe/made_notes.h"

#include <algorithm>
#include <charconv>

#include "common/format.h"
#include "common/parallel.h"
#include "recipe/scan.h"

namespace vok {
namespace {

constexpr std::string_view maker_prefix = "# made by vok make ";
constexpr std::string_view image_prefix = "# image: ";
constexpr std::string_view disk_prefix = "# disk ";
constexpr std::string_view end_prefix = "# end: ";

// The text is scanned on the threads in parts of at least this size.
constexpr std::size_t least_part = std::size_t{1} << 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
  return line;
}

// A number as group_thousands prints it, and nothing else.
std::optional<std::uint64_t> parse_grouped(std::string_view text) {
  std::uint64_t value = 0;
  bool digits = false;
  for (const char c : text) {
    if (c == ',') continue;
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  if (!digits || group_thousands(value) != text) return std::nullopt;
  return value;
}

// "<count> <one>" or "<count> <many>" at the end of `text`: the count, and `text` cut before
// it.
std::optional<std::uint64_t> take_count(std::string_view& text, std::string_view one,
                                        std::string_view many) {
  for (const std::string_view word : {many, one}) {
    if (!text.ends_with(word) || !text.substr(0, text.size() - word.size()).ends_with(' ')) {
      continue;
    }
    std::string_view rest = text.substr(0, text.size() - word.size() - 1);
    const std::size_t space = rest.find_last_of(' ');
    const std::string_view number = rest.substr(space == rest.npos ? 0 : space + 1);
    const std::optional<std::uint64_t> value = parse_grouped(number);
    if (!value || (*value == 1) != (word == one)) return std::nullopt;
    text = rest.substr(0, rest.size() - number.size());
    return value;
  }
  return std::nullopt;
}

// "<name>, <size> bytes"
std::optional<NamedFile> parse_named_file(std::string_view text) {
  const std::optional<std::uint64_t> size = take_count(text, "byte", "bytes");
  if (!size || !text.ends_with(", ")) return std::nullopt;
  return NamedFile{unescape_comment(text.substr(0, text.size() - 2)), *size};
}

// "# disk <n>: <name>, <size> bytes"
std::optional<NotedDisk> parse_disk_note(std::string_view line) {
  std::string_view rest = line.substr(disk_prefix.size());
  int disk = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), disk);
  if (error != std::errc() || disk < 1 || disk > 8 || end == rest.data() + rest.size()) {
    return std::nullopt;
  }
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (!rest.starts_with(": ")) return std::nullopt;
  const std::optional<NamedFile> file = parse_named_file(rest.substr(2));
  if (!file) return std::nullopt;
  return NotedDisk{disk, *file};
}

bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// "# end: <count> records, sha256 <digest>", the line without its break.
std::optional<EndNote> parse_end_note(std::string_view line) {
  std::string_view rest = line.substr(end_prefix.size());
  constexpr std::string_view digest_word = ", sha256 ";
  const std::size_t at = rest.rfind(digest_word);
  if (at == rest.npos) return std::nullopt;
  const std::string_view digest = rest.substr(at + digest_word.size());
  std::string_view count = rest.substr(0, at);
  const std::optional<std::uint64_t> records = take_count(count, "record", "records");
  if (!records || !count.empty() || !is_lower_hex_digest(digest)) return std::nullopt;
  EndNote end;
  end.records = *records;
  end.digest = std::string(digest);
  return end;
}

// Reads the head: the lines before the first that is neither empty, a comment, the tag nor
// a digest line.
void read_head(std::string_view text, MadeNotes& notes) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t line_end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trimmed(text.substr(at, line_end - at));
    at = line_end + 1;
    if (line.starts_with(maker_prefix)) {
      if (!notes.maker_version) notes.maker_version = std::string(line.substr(maker_prefix.size()));
    } else if (line.starts_with(image_prefix)) {
      if (!notes.image) notes.image = parse_named_file(line.substr(image_prefix.size()));
    } else if (line.starts_with(disk_prefix)) {
      if (std::optional<NotedDisk> disk = parse_disk_note(line)) notes.disks.push_back(*disk);
    } else if (!line.empty() && !line.starts_with('#') && !line.starts_with("VOKv1") &&
               !line.starts_with("DISK_SHA256") && !line.starts_with("ROM_SHA256")) {
      return;
    }
  }
}

// The start of the last non-blank line of `text` when it begins with "# end: ", which is
// where vok make puts it, or npos.
std::size_t end_line_at_the_end(std::string_view text) {
  const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
  if (last == text.npos) return text.npos;
  const std::size_t break_before = text.rfind('\n', last);
  const std::size_t start = break_before == text.npos ? 0 : break_before + 1;
  return text.substr(start).starts_with(end_prefix) ? start : text.npos;
}

// The start of the last line of `text` that begins with "# end: " among those that begin in
// [begin, end), or npos. A recipe has few '#', so they are what is looked for.
std::size_t last_end_line_in(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t found = text.npos;
  for (std::size_t at = text.find('#', begin); at < end; at = text.find('#', at + 1)) {
    if ((at == 0 || text[at - 1] == '\n') && text.substr(at).starts_with(end_prefix)) found = at;
  }
  return found;
}

// Reads the end line that starts at `start` (npos: none) into `notes`.
void read_end(std::string_view text, std::size_t start, MadeNotes& notes) {
  if (start == text.npos) return;
  const std::size_t line_end = std::min(text.find('\n', start), text.size());
  std::string_view line = text.substr(start, line_end - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::optional<EndNote> end = parse_end_note(line);
  if (!end) return;
  end->offset = start;
  end->line = 0;  // numbered by read_made_notes, which counts the text's line breaks once
  const std::string_view after = line_end < text.size() ? text.substr(line_end + 1) : "";
  end->text_after = after.find_first_not_of(" \t\r\n\f\v") != after.npos;
  notes.end = std::move(end);
}

// The text's line feeds, counted in parts of about equal size, one a thread, which also look
// for the last end line when it is not the last line.
struct TextScan {
  std::vector<std::size_t> starts;   // where each part starts; the last is text.size()
  std::vector<std::uint64_t> feeds;  // in each part
  std::size_t end_line = std::string_view::npos;

  TextScan(std::string_view text, int threads) : end_line(end_line_at_the_end(text)) {
    const std::size_t parts = std::clamp<std::size_t>(
        text.size() / least_part, 1, static_cast<std::size_t>(std::max(threads, 1)));
    for (std::size_t i = 0; i <= parts; ++i) starts.push_back(text.size() / parts * i);
    starts.back() = text.size();
    feeds.resize(parts);
    std::vector<std::size_t> end_lines(parts, text.npos);
    const bool look = end_line == text.npos;
    parallel_for(parts, threads, [&](std::size_t i) {
      feeds[i] = count_line_feeds(text.substr(starts[i], starts[i + 1] - starts[i]));
      if (look) end_lines[i] = last_end_line_in(text, starts[i], starts[i + 1]);
    });
    for (std::size_t i = parts; look && i-- > 0 && end_line == text.npos;) end_line = end_lines[i];
  }

  // The line feeds before `offset`.
  std::uint64_t feeds_before(std::string_view text, std::size_t offset) const {
    std::uint64_t count = 0;
    std::size_t part = 0;
    for (; starts[part + 1] <= offset && part + 1 < feeds.size(); ++part) count += feeds[part];
    return count + count_line_feeds(text.substr(starts[part], offset - starts[part]));
  }
};

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The line `prefix`, then each piece, then a line break.
std::string note_line(std::string_view prefix, std::initializer_list<std::string_view> pieces) {
  std::string line(prefix);
  for (const std::string_view piece : pieces) line.append(piece);
  line.push_back('\n');
  return line;
}

}  // namespace

std::string maker_note(std::string_view version) { return note_line(maker_prefix, {version}); }

std::string image_note(std::string_view name, std::uint64_t size) {
  return note_line(image_prefix, {name, ", ", counted(size, "byte", "bytes")});
}

std::string disk_note(int disk, std::string_view name, std::uint64_t size) {
  return note_line(disk_prefix,
                   {std::to_string(disk), ": ", name, ", ", counted(size, "byte", "bytes")});
}

std::string end_note(std::uint64_t records, std::string_view digest) {
  return note_line(end_prefix, {counted(records, "record", "records"), ", sha256 ", digest});
}

std::size_t end_note_size(std::uint64_t records) {
  return end_note(records, std::string(64, '0')).size();
}

const NotedDisk* MadeNotes::noted(int disk) const {
  const NotedDisk* found = nullptr;
  for (const NotedDisk& note : disks) {
    if (note.disk == disk) found = &note;
  }
  return found;
}

std::optional<std::uint64_t> MadeNotes::disk_size(int disk) const {
  const NotedDisk* note = noted(disk);
  return note != nullptr ? std::optional(note->file.size) : std::nullopt;
}

MadeNotes read_made_notes(std::string_view text, int threads) {
  MadeNotes notes;
  read_head(text, notes);
  if (text.empty()) return notes;
  const TextScan scan(text, threads);
  read_end(text, scan.end_line, notes);
  std::uint64_t breaks = 0;
  for (const std::uint64_t feeds : scan.feeds) breaks += feeds;
  notes.last_line = breaks + (text.ends_with('\n') ? 0 : 1);
  if (notes.end) notes.end->line = scan.feeds_before(text, notes.end->offset) + 1;
  return notes;
}

std::string unescape_comment(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t digits = i + 1 < text.size() && text[i] == '\\' ? (text[i + 1] == 'x'   ? 2
                                                                         : text[i + 1] == 'u' ? 4
                                                                                              : 0)
                                                                      : 0;
    std::uint32_t code = 0;
    const char* first = text.data() + i + 2;
    if (digits != 0 && i + 2 + digits <= text.size() &&
        std::from_chars(first, first + digits, code, 16).ptr == first + digits) {
      if (digits == 2) {
        out += static_cast<char>(code);
      } else {
        append_utf8(out, code);
      }
      i += 1 + digits;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vok
