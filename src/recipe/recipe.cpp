#include "recipe/recipe.h"

namespace vok {
namespace {

// Literal bytes are packed into chunks of this size; a larger literal gets a chunk of its
// own. One allocation per chunk, not per record.
constexpr std::size_t literal_chunk_size = std::size_t{1} << 20;

}  // namespace

const char* kind_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::COPY:
      return "COPY";
    case RecordKind::LITERAL:
      return "LITERAL";
    case RecordKind::RLE:
      return "RLE";
  }
  return "?";
}

Record Record::copy(std::int64_t rom_off, std::int64_t d, std::int64_t disk_off, std::int64_t len,
                    std::uint64_t line) {
  Record record;
  record.kind = RecordKind::COPY;
  record.line = line;
  record.rom_off = rom_off;
  record.d = d;
  record.disk_off = disk_off;
  record.len = len;
  return record;
}

Record Record::literal_of(std::int64_t rom_off, std::span<const std::uint8_t> data,
                          std::uint64_t line) {
  Record record;
  record.kind = RecordKind::LITERAL;
  record.line = line;
  record.rom_off = rom_off;
  record.len = static_cast<std::int64_t>(data.size());
  record.literal = data.data();
  return record;
}

Record Record::rle(std::int64_t rom_off, std::int64_t byte, std::int64_t len, std::uint64_t line) {
  Record record;
  record.kind = RecordKind::RLE;
  record.line = line;
  record.rom_off = rom_off;
  record.byte = byte;
  record.len = len;
  return record;
}

void ExpectedDisks::set(std::int64_t disk, std::string digest, std::uint64_t line) {
  const auto [it, inserted] = index_.try_emplace(disk, entries_.size());
  if (inserted) {
    entries_.emplace_back(disk, std::move(digest));
    lines_.push_back(line);
  } else {
    entries_[it->second].second = std::move(digest);
  }
}

const std::string* ExpectedDisks::find(std::int64_t disk) const {
  const auto it = index_.find(disk);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::uint8_t* Recipe::allocate_literal(std::size_t size) {
  if (size > literal_chunk_size) {
    literal_chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
    return literal_chunks_.back().get();
  }
  if (size > chunk_left_) {
    literal_chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(literal_chunk_size));
    chunk_free_ = literal_chunks_.back().get();
    chunk_left_ = literal_chunk_size;
  }
  std::uint8_t* bytes = chunk_free_;
  chunk_free_ += size;
  chunk_left_ -= size;
  return bytes;
}

}  // namespace vok
