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
// first line that fails, unless an observer asks to read on (see RecipeObserver).
//
// Record lines of the common shapes are read first by a one-pass reader (fast_record.h)
// that stops at anything unusual; the line is then read again from its start by the
// grammar above, which gives the same record or the failure.
//
// An optional RecipeObserver hears of what the reader accepts but drops (keyword suffixes,
// repeated and unused keys, digest lines). Its work is done off the main path, by a second
// look at an accepted line. The one-pass reader stays on: a line of a common shape drops
// nothing (its keyword stands alone, and its keys are its kind's, each once), so the full
// grammar would tell the observer nothing of it either.

#include "recipe/reader.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "common/failure.h"
#include "recipe/fast_record.h"
#include "recipe/number.h"
#include "recipe/recipe_reader.h"
#include "recipe/scan.h"
#include "recipe/text.h"

namespace vok {
namespace {

// The keys that each kind uses, in the order in which their values are read.
constexpr std::size_t max_keys = RecipeReader::max_keys;
struct KindKeys {
  std::string_view names[max_keys];
  std::size_t count;
};
constexpr KindKeys copy_keys{{"rom_off", "d", "disk_off", "len"}, 4};
constexpr KindKeys literal_keys{{"rom_off", "data"}, 2};
constexpr KindKeys rle_keys{{"rom_off", "byte", "len"}, 3};

const KindKeys& keys_of(RecordKind kind) {
  switch (kind) {
    case RecordKind::COPY:
      return copy_keys;
    case RecordKind::LITERAL:
      return literal_keys;
    case RecordKind::RLE:
      return rle_keys;
  }
  return copy_keys;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

}  // namespace

// The shortest record line, "LITERAL rom_off=0 data=", has 23 characters, so a text holds
// at most size / 23 + 1 records.
constexpr std::size_t shortest_record_line = 23;

Recipe RecipeReader::read(std::string_view text) {
  reserve(text.size());
  read_piece(text);
  return take();
}

void RecipeReader::reserve(std::size_t text_size) {
  // Reserving for the most records the text can hold costs address space only: pages that
  // no record reaches are never touched. The list is never copied while it grows.
  try {
    recipe_.records.reserve(text_size / shortest_record_line + 1);
  } catch (const std::bad_alloc&) {
    // Not even the address space for that: let the list grow as records come.
  }
}

inline std::size_t RecipeReader::read_next_line(std::string_view text, std::size_t at) {
  ++line_number_;
  std::size_t next = std::string_view::npos;
  if (common_shapes_first_) next = append_common_record(text, at, line_number_, recipe_);
  return next != std::string_view::npos ? next : read_line_from(text, at);
}

void RecipeReader::read_piece(std::string_view text) {
  for (std::size_t at = 0; at < text.size() && !stopped_;) at = read_next_line(text, at);
}

std::size_t RecipeReader::read_up_to_failure(std::string_view text) {
  std::size_t at = 0;
  try {
    while (at < text.size() && !stopped_) at = read_next_line(text, at);
  } catch (const Failure&) {
    --line_number_;  // the failing line is not counted: it is read again
    return at;
  }
  return std::string_view::npos;
}

std::size_t RecipeReader::read_line_from(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  std::size_t end = at;
  std::size_t break_length = 0;
  while ((end = find_break_or_non_ascii(text, end)) < n) {
    if ((break_length = line_break_at(text, end)) != 0) break;
    ++end;  // a non-ASCII character that is no break
  }
  if (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n') break_length = 2;
  if (observer_ == nullptr) [[likely]] {
    read_line(trim(text.substr(at, end - at)));
  } else {
    read_observed_line(trim(text.substr(at, end - at)));
  }
  return end + break_length;
}

void RecipeReader::read_observed_line(std::string_view line) {
  try {
    read_line(line);
  } catch (const Failure& failure) {
    switch (observer_->unreadable_line(line_number_, failure)) {
      case RecipeObserver::AfterUnreadable::fail:
        throw;
      case RecipeObserver::AfterUnreadable::read_on:
        break;
      case RecipeObserver::AfterUnreadable::stop:
        stopped_ = true;
        break;
    }
  }
}

void RecipeReader::read_line(std::string_view line) {
  if (line.empty() || line[0] == '#' || line == "VOKv1") return;
  if (line.starts_with("ROM_SHA256")) return read_image_digest(line);
  if (line.starts_with("DISK_SHA256")) return read_disk_digest(line);
  if (line.starts_with("COPY")) return read_record(RecordKind::COPY, line);
  if (line.starts_with("LITERAL")) return read_record(RecordKind::LITERAL, line);
  if (line.starts_with("RLE")) return read_record(RecordKind::RLE, line);
  fail("Unknown line: ", line);
}

void RecipeReader::read_image_digest(std::string_view line) {
  Tokens tokens(line);
  std::string_view keyword, digest;
  tokens.next(keyword);
  if (!tokens.next(digest)) fail("ROM_SHA256: missing the digest after the keyword");
  recipe_.expected_rom = std::string(digest);
  if (observer_ != nullptr) [[unlikely]] {
    observe_keyword("ROM_SHA256", line);
    std::size_t ignored = 0;
    for (std::string_view token; tokens.next(token);) ++ignored;
    observer_->image_digest(line_number_, digest, ignored);
  }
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
  const NumberResult disk = read_number(token[1], NumberForm::decimal);
  if (disk.error != NumberError::none) {
    NumberErrorText text = number_error_text(disk.error, NumberForm::decimal);
    fail("DISK_SHA256: disk number: " + text.before, token[1], std::move(text.after));
  }
  recipe_.expected_disks.set(disk.value, std::string(token[2]), line_number_);
  if (observer_ != nullptr) [[unlikely]] {
    observe_keyword("DISK_SHA256", line);
    observer_->disk_digest(line_number_, disk.value, token[2]);
  }
}

void RecipeReader::split_pairs(RecordKind kind, std::string_view line) {
  const KindKeys& keys = keys_of(kind);
  std::fill(present_, present_ + max_keys, false);
  std::size_t at = token_end(line, 0);  // past the keyword token
  for (std::size_t position = 1;; ++position) {
    const std::size_t begin = skip_white_space(line, at);
    if (begin >= line.size()) break;
    std::size_t equals = 0;
    at = token_end(line, begin, &equals);
    if (equals == std::string_view::npos) {
      const std::string_view token = line.substr(begin, at - begin);
      fail(std::string(kind_name(kind)) + ": token " + std::to_string(position) + " '", token,
           std::string("' after the keyword is not a key=value pair") +
               (token.starts_with('#') ? " (a comment must stand on a line of its own)" : ""));
    }
    const std::string_view key = line.substr(begin, equals - begin);
    for (std::size_t k = 0; k < keys.count; ++k) {
      if (key == keys.names[k]) {
        values_[k] = line.substr(equals + 1, at - equals - 1);
        present_[k] = true;
        break;
      }
    }
  }
}

std::string_view RecipeReader::value_of(RecordKind kind, std::size_t key) const {
  if (!present_[key]) {
    fail(std::string(kind_name(kind)) + ": missing key " + quoted(keys_of(kind).names[key]));
  }
  return values_[key];
}

std::int64_t RecipeReader::number_of(RecordKind kind, std::size_t key, NumberForm form) const {
  const std::string_view value = value_of(kind, key);
  const NumberResult number = read_number(value, form);
  if (number.error != NumberError::none) {
    NumberErrorText text = number_error_text(number.error, form);
    fail(std::string(kind_name(kind)) + ": key " + quoted(keys_of(kind).names[key]) + ": " +
             text.before,
         value, std::move(text.after));
  }
  return number.value;
}

std::span<const std::uint8_t> RecipeReader::data_of(std::size_t key) {
  const std::string_view value = value_of(RecordKind::LITERAL, key);
  // Data rejected whatever its digits (an odd count) takes no room.
  if (value.size() % 2 != 0) fail_hex_data(value, check_hex_data(value));
  std::uint8_t* bytes = recipe_.allocate_literal(value.size() / 2);
  const HexDataError error = read_hex_data(value, bytes);
  if (error.kind != HexDataError::none) {
    recipe_.give_back_literal(bytes, value.size() / 2);
    fail_hex_data(value, error);
  }
  return {bytes, value.size() / 2};
}

void RecipeReader::fail_hex_data(std::string_view value, HexDataError error) const {
  if (error.kind == HexDataError::odd_digit_count) {
    fail(
        "LITERAL: key 'data': odd number of hex digits (" + std::to_string(value.size()) + ") in '",
        value, "'");
  }
  fail("LITERAL: key 'data': character " + std::to_string(error.position) + " of '", value,
       "' is not a hex digit (0-9, a-f, A-F)");
}

void RecipeReader::read_record(RecordKind kind, std::string_view line) {
  split_pairs(kind, line);
  recipe_.records.push_back(record_of(kind));
  if (observer_ != nullptr) [[unlikely]] {
    observe_keyword(kind_name(kind), line);
    observe_pairs(kind, line);
  }
}

// Values are read in the order of the kind's keys (see KindKeys), so that the first bad
// or missing one is reported; key 0 is rom_off.
Record RecipeReader::record_of(RecordKind kind) {
  const std::int64_t rom_off = number_of(kind, 0);
  switch (kind) {
    case RecordKind::COPY: {
      const std::int64_t d = number_of(kind, 1, NumberForm::decimal);
      const std::int64_t disk_off = number_of(kind, 2);
      return Record::copy(rom_off, d, disk_off, number_of(kind, 3), line_number_);
    }
    case RecordKind::LITERAL:
      return Record::literal_of(rom_off, data_of(1), line_number_);
    case RecordKind::RLE: {
      const std::int64_t byte = number_of(kind, 1);
      return Record::rle(rom_off, byte, number_of(kind, 2), line_number_);
    }
  }
  return {};
}

void RecipeReader::observe_keyword(std::string_view keyword, std::string_view line) const {
  const std::string_view token = line.substr(0, token_end(line, 0));
  if (token.size() != keyword.size()) observer_->keyword_suffix(line_number_, keyword, token);
}

// The line has been accepted, so every token after the keyword token is a pair.
void RecipeReader::observe_pairs(RecordKind kind, std::string_view line) const {
  const KindKeys& keys = keys_of(kind);
  std::size_t count[max_keys] = {};
  std::size_t at = token_end(line, 0);
  for (;;) {
    const std::size_t begin = skip_white_space(line, at);
    if (begin >= line.size()) break;
    std::size_t equals = 0;
    at = token_end(line, begin, &equals);
    const std::string_view key = line.substr(begin, equals - begin);
    bool known = false;
    for (std::size_t k = 0; k < keys.count && !known; ++k) {
      if (key == keys.names[k]) {
        ++count[k];
        known = true;
      }
    }
    if (!known) observer_->unused_key(line_number_, kind, key);
  }
  for (std::size_t k = 0; k < keys.count; ++k) {
    if (count[k] > 1) {
      observer_->repeated_key(line_number_, kind, keys.names[k], count[k], values_[k]);
    }
  }
}

void RecipeReader::fail(std::string before, std::string_view quote, std::string after) const {
  const std::string site = std::string(source_) + ":" + std::to_string(line_number_);
  Failure failure(exit_status::bad_data, site + ": " + before, quote, std::move(after),
                  text_owner_);
  failure.at_site(site.size());
  throw failure;
}

namespace {

// The text as read, a piece or more, and what keeps the bytes it may view alive.
struct HeldText {
  std::vector<Utf8Text> pieces;
  std::shared_ptr<const void> bytes;
};

}  // namespace

Recipe parse_vok_text(std::string_view bytes, std::string_view source, RecipeObserver* observer,
                      LinePath path, std::uint64_t first_line, const TextSharing& sharing) {
  const std::vector<std::string_view> pieces = pieces_to_share(bytes, sharing);
  RecipeReader reader(source, nullptr, observer, path, first_line);
  if (pieces.size() <= 1) return reader.read(decode_utf8(bytes).view());
  std::vector<Utf8Text> texts(pieces.size());
  return reader.read_side_by_side(pieces, texts, sharing.threads);
}

Recipe parse_vok_text(std::shared_ptr<const ByteBuffer> bytes, std::string_view source,
                      RecipeObserver* observer, const TextSharing& sharing) {
  const std::string_view view = bytes->text();
  std::vector<std::string_view> pieces = pieces_to_share(view, sharing);
  if (pieces.empty()) pieces.push_back(view);
  const auto held = std::make_shared<HeldText>();
  held->pieces.resize(pieces.size());
  held->bytes = std::move(bytes);
  RecipeReader reader(source, held, observer, LinePath::common_shapes_first, 1);
  if (pieces.size() == 1) {
    held->pieces[0] = decode_utf8(view);
    return reader.read(held->pieces[0].view());
  }
  return reader.read_side_by_side(pieces, held->pieces, sharing.threads);
}

PieceReader::PieceReader(std::string_view source, std::size_t text_size, RecipeObserver* observer)
    : reader_(std::make_unique<RecipeReader>(source, nullptr, observer,
                                             LinePath::common_shapes_first, 1)) {
  reader_->reserve(text_size);
}

PieceReader::~PieceReader() = default;

void PieceReader::read(std::string_view piece) {
  const Utf8Text text = decode_utf8(piece);
  reader_->read_piece(text.view());
}

Recipe PieceReader::finish() { return reader_->take(); }

}  // namespace vok
