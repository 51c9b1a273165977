// The recipe reader. A recipe is UTF-8 text, read line by line; each line is trimmed of
// white space and is, by the first test that holds, in this order:
//
//   blank         (empty)
//   comment       "#" ...
//   tag           "VOKv1"                                   (exactly)
//   image digest  "ROM_SHA256"...  digest  [ignored tokens]
//   disk digest   "DISK_SHA256"... disk-number  digest      (exactly three tokens)
//   COPY record   "COPY"...     pair*   uses rom_off, d, disk_off, len
//   LITERAL       "LITERAL"...  pair*   uses rom_off, data
//   RLE record    "RLE"...      pair*   uses rom_off, byte, len
//   anything else fails with "Unknown line: <trimmed line>"
//
// The keyword tests look at the leading characters of the line, so the keyword token may
// run on (COPYX is a COPY line) and whatever follows the keyword in its token is dropped.
// pair = key "=" value, split at the first "="; the last pair with a key counts; keys a
// kind does not use are ignored; every key it uses is required. Reading stops at the
// first line that fails.

#include "recipe/reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/failure.h"
#include "common/file.h"
#include "recipe/number.h"
#include "recipe/text.h"

namespace vok {
namespace {

struct Pair {
  std::string_view key;
  std::string_view value;
};

const char* kind_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::COPY: return "COPY";
    case RecordKind::LITERAL: return "LITERAL";
    case RecordKind::RLE: return "RLE";
  }
  return "?";
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

class RecipeReader {
 public:
  explicit RecipeReader(std::string_view source) : source_(source) {}

  Recipe read(std::string_view text);

 private:
  void read_line(std::string_view line);
  void read_image_digest(std::string_view line);
  void read_disk_digest(std::string_view line);
  void read_record(RecordKind kind, std::string_view line);
  void split_pairs(RecordKind kind, std::string_view line);
  std::string_view value_of(RecordKind kind, std::string_view key) const;
  std::int64_t number_of(RecordKind kind, std::string_view key) const;
  std::int64_t disk_number_of(RecordKind kind, std::string_view key) const;
  const std::uint8_t* data_of(std::string_view key, std::int64_t& length);
  [[noreturn]] void fail(const std::string& message) const;

  std::string_view source_;
  std::uint64_t line_number_ = 0;
  std::vector<Pair> pairs_;  // the current record line's pairs; reused line after line
  Recipe recipe_;
};

std::size_t count_line_feeds(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

Recipe RecipeReader::read(std::string_view text) {
  // Record lines are nearly all lines of a large recipe; reserving for every line costs
  // address space only, never a copy of the record list.
  recipe_.records.reserve(count_line_feeds(text) + 1);
  std::size_t at = 0;
  const std::size_t n = text.size();
  while (at < n) {
    std::size_t end = at;
    std::size_t break_length = 0;
    while (end < n && (break_length = line_break_at(text, end)) == 0) ++end;
    if (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n') break_length = 2;
    ++line_number_;
    read_line(trim(text.substr(at, end - at)));
    at = end + break_length;
  }
  return std::move(recipe_);
}

void RecipeReader::read_line(std::string_view line) {
  if (line.empty() || line[0] == '#' || line == "VOKv1") return;
  if (line.starts_with("ROM_SHA256")) return read_image_digest(line);
  if (line.starts_with("DISK_SHA256")) return read_disk_digest(line);
  if (line.starts_with("COPY")) return read_record(RecordKind::COPY, line);
  if (line.starts_with("LITERAL")) return read_record(RecordKind::LITERAL, line);
  if (line.starts_with("RLE")) return read_record(RecordKind::RLE, line);
  fail("Unknown line: " + std::string(line));
}

void RecipeReader::read_image_digest(std::string_view line) {
  Tokens tokens(line);
  std::string_view keyword, digest;
  tokens.next(keyword);
  if (!tokens.next(digest)) fail("ROM_SHA256: missing the digest after the keyword");
  recipe_.expected_rom = std::string(digest);
}

void RecipeReader::read_disk_digest(std::string_view line) {
  Tokens tokens(line);
  std::string_view token[3];
  std::size_t count = 0;
  for (std::string_view next; tokens.next(next); ++count) {
    if (count < 3) token[count] = next;
  }
  if (count != 3) {
    fail("DISK_SHA256: expected 3 tokens (keyword, disk number, digest), found " +
         std::to_string(count));
  }
  const NumberResult disk = read_decimal(token[1]);
  if (disk.error != NumberError::none) {
    fail("DISK_SHA256: disk number: " + number_error_message(disk.error, token[1]) +
         (disk.error == NumberError::malformed ? " (decimal digits only)" : ""));
  }
  recipe_.expected_disks.set(disk.value, std::string(token[2]));
}

void RecipeReader::split_pairs(RecordKind kind, std::string_view line) {
  pairs_.clear();
  Tokens tokens(line);
  std::string_view token;
  tokens.next(token);  // the keyword token
  for (std::size_t position = 1; tokens.next(token); ++position) {
    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) {
      fail(std::string(kind_name(kind)) + ": token " + std::to_string(position) + " " +
           quoted(token) + " after the keyword is not a key=value pair");
    }
    pairs_.push_back({token.substr(0, equals), token.substr(equals + 1)});
  }
}

std::string_view RecipeReader::value_of(RecordKind kind, std::string_view key) const {
  for (auto pair = pairs_.rbegin(); pair != pairs_.rend(); ++pair) {
    if (pair->key == key) return pair->value;
  }
  fail(std::string(kind_name(kind)) + ": missing key " + quoted(key));
}

std::int64_t RecipeReader::number_of(RecordKind kind, std::string_view key) const {
  const std::string_view value = value_of(kind, key);
  const NumberResult number = read_number(value);
  if (number.error != NumberError::none) {
    fail(std::string(kind_name(kind)) + ": key " + quoted(key) + ": " +
         number_error_message(number.error, value));
  }
  return number.value;
}

std::int64_t RecipeReader::disk_number_of(RecordKind kind, std::string_view key) const {
  const std::string_view value = value_of(kind, key);
  const NumberResult number = read_decimal(value);
  if (number.error != NumberError::none) {
    fail(std::string(kind_name(kind)) + ": key " + quoted(key) + ": " +
         number_error_message(number.error, value) +
         (number.error == NumberError::malformed ? " (decimal digits only)" : ""));
  }
  return number.value;
}

const std::uint8_t* RecipeReader::data_of(std::string_view key, std::int64_t& length) {
  const std::string_view value = value_of(RecordKind::LITERAL, key);
  std::uint8_t* bytes = recipe_.allocate_literal(value.size() / 2);
  const HexDataError error = read_hex_data(value, bytes);
  if (error.kind == HexDataError::odd_digit_count) {
    fail("LITERAL: key 'data': odd number of hex digits (" + std::to_string(value.size()) +
         ") in " + quoted(value));
  }
  if (error.kind == HexDataError::bad_character) {
    fail("LITERAL: key 'data': character " + std::to_string(error.position) + " of " +
         quoted(value) + " is not a hex digit (0-9, a-f, A-F)");
  }
  length = static_cast<std::int64_t>(value.size() / 2);
  return bytes;
}

void RecipeReader::read_record(RecordKind kind, std::string_view line) {
  split_pairs(kind, line);
  if (line_number_ > std::numeric_limits<std::uint32_t>::max()) {
    fail("too many lines: a recipe holds at most 4294967295 lines");
  }
  Record record;
  record.kind = kind;
  record.line = static_cast<std::uint32_t>(line_number_);
  record.rom_off = number_of(kind, "rom_off");
  switch (kind) {
    case RecordKind::COPY:
      record.d = disk_number_of(kind, "d");
      record.disk_off = number_of(kind, "disk_off");
      record.len = number_of(kind, "len");
      break;
    case RecordKind::LITERAL:
      record.literal = data_of("data", record.len);
      break;
    case RecordKind::RLE:
      record.byte = number_of(kind, "byte");
      record.len = number_of(kind, "len");
      break;
  }
  recipe_.records.push_back(record);
}

void RecipeReader::fail(const std::string& message) const {
  throw Failure(exit_status::bad_data,
                std::string(source_) + ":" + std::to_string(line_number_) + ": " + message);
}

}  // namespace

Recipe parse_vok_text(std::string_view bytes, std::string_view source) {
  const Utf8Text text = decode_utf8(bytes);
  return RecipeReader(source).read(text.view);
}

Recipe parse_vok(const std::string& path) {
  const ByteBuffer bytes = read(path, "recipe");
  return parse_vok_text(bytes.text(), path);
}

}  // namespace vok
