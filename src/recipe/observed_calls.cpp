// The hooks' calls kept as they come and told again, in order, with their lines moved on.

#include "recipe/observed_calls.h"

namespace vok {

// Each hook appends one Call to the shared list, so the order of hearing is the order of telling.
// This hook has no record kind or number to keep: COPY and 0 only fill those fields, and replay()
// passes neither on.
void ObservedCalls::keyword_suffix(std::uint64_t line, std::string_view keyword,
                                   std::string_view token) {
  calls_.push_back({Hook::keyword_suffix, RecordKind::COPY, line, keyword, token, 0});
}

void ObservedCalls::unused_key(std::uint64_t line, RecordKind kind, std::string_view key) {
  calls_.push_back({Hook::unused_key, kind, line, key, {}, 0});
}

// The key goes in `first` and the value in `second`; replay() must unpack them the same way, since
// both are plain views and a swap would still compile.
void ObservedCalls::repeated_key(std::uint64_t line, RecordKind kind, std::string_view key,
                                 std::size_t count, std::string_view value) {
  calls_.push_back({Hook::repeated_key, kind, line, key, value, static_cast<std::int64_t>(count)});
}

void ObservedCalls::image_digest(std::uint64_t line, std::string_view digest,
                                 std::size_t ignored_tokens) {
  // COPY is a filler here too, as a digest line has no record kind.
  calls_.push_back({Hook::image_digest,
                    RecordKind::COPY,
                    line,
                    digest,
                    {},
                    static_cast<std::int64_t>(ignored_tokens)});
}

// The disk number is kept at full 64-bit signed width, so a negative or huge one comes back
// unchanged.
void ObservedCalls::disk_digest(std::uint64_t line, std::int64_t disk, std::string_view digest) {
  calls_.push_back({Hook::disk_digest, RecordKind::COPY, line, digest, {}, disk});
}

void ObservedCalls::replay(RecipeObserver& observer, std::uint64_t lines_before) const {
  for (const Call& call : calls_) {
    const std::uint64_t line = call.line + lines_before;
    switch (call.hook) {
      case Hook::keyword_suffix:
        observer.keyword_suffix(line, call.first, call.second);
        break;
      case Hook::unused_key:
        observer.unused_key(line, call.kind, call.first);
        break;
      case Hook::repeated_key:
        // Undoes the cast made when the count was stored.
        observer.repeated_key(line, call.kind, call.first, static_cast<std::size_t>(call.number),
                              call.second);
        break;
      case Hook::image_digest:
        observer.image_digest(line, call.first, static_cast<std::size_t>(call.number));
        break;
      case Hook::disk_digest:
        observer.disk_digest(line, call.number, call.first);
        break;
    }
  }
}

}  // namespace vok
