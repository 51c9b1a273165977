// ObservedCalls, a RecipeObserver that keeps what it hears while a piece of a recipe is read
// apart from the text before it, to tell it in order once that text has been read.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "recipe/observer.h"

namespace vok {

// Keeps the calls of the hooks that tell what the reader accepts but drops, with their line
// numbers as the reader of the piece counts them (from 1 at the piece's first line), and
// tells them again to another observer. An unreadable line is not kept: the default answer,
// fail, stops the piece's reader there, and the line is read again by the reader that
// joins the piece, with the real observer.
// REQUIRES: the text the calls' views point into lives until replay().
class ObservedCalls : public RecipeObserver {
 public:
  void keyword_suffix(std::uint64_t line, std::string_view keyword,
                      std::string_view token) override;
  void unused_key(std::uint64_t line, RecordKind kind, std::string_view key) override;
  void repeated_key(std::uint64_t line, RecordKind kind, std::string_view key, std::size_t count,
                    std::string_view value) override;
  void image_digest(std::uint64_t line, std::string_view digest,
                    std::size_t ignored_tokens) override;
  void disk_digest(std::uint64_t line, std::int64_t disk, std::string_view digest) override;

  // Calls `observer`'s hooks as this one's were called, in the same order, with the same
  // values, each line number `lines_before` more.
  void replay(RecipeObserver& observer, std::uint64_t lines_before) const;

 private:
  enum class Hook : std::uint8_t {
    keyword_suffix,
    unused_key,
    repeated_key,
    image_digest,
    disk_digest
  };
  struct Call {
    Hook hook;
    RecordKind kind;
    std::uint64_t line;
    std::string_view first;   // the keyword, the key or the digest
    std::string_view second;  // the token or the value
    std::int64_t number;      // the count, the ignored tokens or the disk
  };
  std::vector<Call> calls_;
};

}  // namespace vok
