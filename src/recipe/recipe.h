// What a recipe says, as the reader gives it and every later step reads it: the records, the
// expected image and disk digests, and the storage of the literal bytes.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/memory.h"

namespace vok {

enum class RecordKind : std::uint8_t { COPY, LITERAL, RLE };

// The keyword of a kind, as recipes and diagnostics write it: "COPY", "LITERAL", "RLE".
const char* kind_name(RecordKind kind);

// One placement instruction of a recipe. Numbers are the exact values written in the recipe
// (64-bit signed; the reader rejects what does not fit). A kind uses only its own fields:
//   COPY     rom_off, d, disk_off, len
//   LITERAL  rom_off, data()          (len holds the number of data bytes)
//   RLE      rom_off, byte, len
// The others stay 0. 64 bytes, so that a recipe of a million records stays small.
struct Record {
  RecordKind kind = RecordKind::COPY;
  std::uint64_t line = 0;  // 1-based line of the recipe that wrote it, for diagnostics
  std::int64_t rom_off = 0;
  std::int64_t d = 0;
  std::int64_t disk_off = 0;
  std::int64_t len = 0;
  std::int64_t byte = 0;
  const std::uint8_t* literal = nullptr;  // LITERAL: `len` bytes owned by the Recipe

  std::span<const std::uint8_t> data() const { return {literal, static_cast<std::size_t>(len)}; }

  // The one way to make a record, for the reader and tests alike: each factory sets its
  // kind's fields and leaves the others 0.
  static Record copy(std::int64_t rom_off, std::int64_t d, std::int64_t disk_off, std::int64_t len,
                     std::uint64_t line = 0);
  // REQUIRES: `data` outlives the record.
  static Record literal_of(std::int64_t rom_off, std::span<const std::uint8_t> data,
                           std::uint64_t line = 0);
  static Record rle(std::int64_t rom_off, std::int64_t byte, std::int64_t len,
                    std::uint64_t line = 0);
};

// The factories are inline so that a record is built in place in the list that takes it.
inline Record Record::copy(std::int64_t rom_off, std::int64_t d, std::int64_t disk_off,
                           std::int64_t len, std::uint64_t line) {
  Record record;
  record.kind = RecordKind::COPY;
  record.line = line;
  record.rom_off = rom_off;
  record.d = d;
  record.disk_off = disk_off;
  record.len = len;
  return record;
}

inline Record Record::literal_of(std::int64_t rom_off, std::span<const std::uint8_t> data,
                                 std::uint64_t line) {
  Record record;
  record.kind = RecordKind::LITERAL;
  record.line = line;
  record.rom_off = rom_off;
  record.len = static_cast<std::int64_t>(data.size());
  record.literal = data.data();
  return record;
}

inline Record Record::rle(std::int64_t rom_off, std::int64_t byte, std::int64_t len,
                          std::uint64_t line) {
  Record record;
  record.kind = RecordKind::RLE;
  record.line = line;
  record.rom_off = rom_off;
  record.byte = byte;
  record.len = len;
  return record;
}

// Expected disk digests: disk number to digest text, in the order in which each number was
// first named. Setting a number again replaces its digest and keeps its place.
class ExpectedDisks {
 public:
  // `line` is the recipe line that first named `disk`, for diagnostics.
  void set(std::int64_t disk, std::string digest, std::uint64_t line = 0);

  // The digest for `disk`, or nullptr.
  const std::string* find(std::int64_t disk) const;

  // The first listed disk other than `except` whose digest is `digest`, or 0: a disk given
  // in the place of another (two disks swapped) has the digest listed for that other.
  std::int64_t disk_listed_with(std::string_view digest, std::int64_t except) const;

  // The recipe line that first named the disk of entries()[index], or 0 when unknown.
  std::uint64_t line_of(std::size_t index) const { return lines_[index]; }

  const std::vector<std::pair<std::int64_t, std::string>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::int64_t, std::string>> entries_;
  std::vector<std::uint64_t> lines_;
  std::unordered_map<std::int64_t, std::size_t> index_;
};

// What a recipe says: the expected digests and the records in the order of their lines.
// The literal bytes of LITERAL records live in storage owned here, so a Recipe can be
// moved but not copied.
struct Recipe {
  Recipe() = default;
  Recipe(Recipe&&) = default;
  Recipe& operator=(Recipe&&) = default;
  Recipe(const Recipe&) = delete;
  Recipe& operator=(const Recipe&) = delete;

  std::optional<std::string> expected_rom;
  ExpectedDisks expected_disks;
  // Allocated from huge pages when large: a million records are 64 MB.
  std::vector<Record, LargeAllocator<Record>> records;

  // Room for `size` literal bytes that stays in place for the life of the Recipe.
  std::uint8_t* allocate_literal(std::size_t size);
  // Takes back the room that the last call, allocate_literal(size), gave as `bytes`, for data
  // that turned out to be unusable: a large one goes back to the system at once.
  // REQUIRES: no room was allocated since.
  void give_back_literal(std::uint8_t* bytes, std::size_t size);
  // Takes over the literal storage of `other` (a recipe read from another piece of the same
  // text), so that the bytes its records view live as long as this Recipe.
  void keep_literals_of(Recipe& other);

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> literal_chunks_;
  std::uint8_t* chunk_free_ = nullptr;
  std::size_t chunk_left_ = 0;
};

}  // namespace vok
