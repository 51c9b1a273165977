// The recipe's storage: kind names, the expected disk digests in the order first named, and
// the literal bytes packed into chunks so that a LITERAL costs no allocation of its own.

#include "recipe/recipe.h"

#include <cassert>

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

void ExpectedDisks::set(std::int64_t disk, std::string digest, std::uint64_t line) {
  // New numbers append to entries_ and lines_ together, so one position serves both; a repeated
  // number leaves the line of its first mention as it was.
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

std::int64_t ExpectedDisks::disk_listed_with(std::string_view digest, std::int64_t except) const {
  for (const auto& [disk, listed] : entries_) {
    if (disk != except && listed == digest) return disk;
  }
  return 0;
}

std::uint8_t* Recipe::allocate_literal(std::size_t size) {
  // Leaves chunk_free_ and chunk_left_ alone, so later small literals go on filling the current
  // chunk.
  if (size > literal_chunk_size) {
    literal_chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
    return literal_chunks_.back().get();
  }
  // A remainder that is too small is abandoned: after 700,000 bytes 348,576 are left, so a request
  // for 400,000 opens a new chunk.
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

void Recipe::give_back_literal(std::uint8_t* bytes, std::size_t size) {
  if (size > literal_chunk_size) {
    assert(!literal_chunks_.empty() && literal_chunks_.back().get() == bytes);
    literal_chunks_.pop_back();
    return;
  }
  assert(bytes + size == chunk_free_);
  chunk_free_ = bytes;
  chunk_left_ += size;
}

void Recipe::keep_literals_of(Recipe& other) {
  for (std::unique_ptr<std::uint8_t[]>& chunk : other.literal_chunks_) {
    literal_chunks_.push_back(std::move(chunk));
  }
  other.literal_chunks_.clear();
  other.chunk_free_ = nullptr;
  other.chunk_left_ = 0;
}

}  // namespace vok
