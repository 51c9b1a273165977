// The warnings the reader's hooks give, each message made only when its code is still kept,
// and the lines of the digests that count.

#include "check/lint_observer.h"

#include <string>

namespace vok {
namespace {

// Turns what the reader drops into warnings and remembers the line of the latest digest for the
// image and for each disk, so that other checks can point at it. The warning hooks ask
// warnings_.keep for their code before they build a message. Digest lines are recorded whether or
// not a warning is kept. Unreadable lines go to a list of their own, and its length decides when
// reading stops.
std::string times(std::size_t count) {
  return count == 2 ? "twice" : std::to_string(count) + " times";
}

}  // namespace

void LintObserver::warn(std::uint64_t line, std::string code, std::string message) {
  warnings_.add({line, std::move(code), std::move(message)});
}

void LintObserver::keyword_suffix(std::uint64_t line, std::string_view keyword,
                                  std::string_view token) {
  if (!warnings_.keep("keyword_suffix")) return;
  // The token must be at least as long as the keyword, or substr throws std::out_of_range. A token
  // RLEX read as RLE leaves X as the ignored rest.
  warn(line, "keyword_suffix",
       "keyword token " + quoted_excerpt(token) + " is read as '" + std::string(keyword) +
           "'; the rest, " + quoted_excerpt(token.substr(keyword.size())) + ", is ignored");
}

void LintObserver::unused_key(std::uint64_t line, RecordKind kind, std::string_view key) {
  if (!warnings_.keep("unused_key")) return;
  warn(line, "unused_key",
       "key " + quoted_excerpt(key) + " is not used by " + kind_name(kind) + " and is ignored");
}

void LintObserver::repeated_key(std::uint64_t line, RecordKind /*kind*/, std::string_view key,
                                std::size_t count, std::string_view value) {
  if (!warnings_.keep("repeated_key")) return;
  warn(line, "repeated_key",
       "key '" + std::string(key) + "' given " + times(count) + "; the last one (" +
           excerpt(value) + ") counts");
}

void LintObserver::image_digest(std::uint64_t line, std::string_view /*digest*/,
                                std::size_t ignored_tokens) {
  // A line of 0 means no digest so far, so the first one passes without a warning.
  if (image_digest_line_ != 0 && warnings_.keep("repeated_digest")) {
    warn(line, "repeated_digest",
         "a second ROM_SHA256 line; it replaces the one on line " +
             std::to_string(image_digest_line_));
  }
  if (ignored_tokens != 0 && warnings_.keep("ignored_tokens")) {
    warn(line, "ignored_tokens",
         std::to_string(ignored_tokens) + (ignored_tokens == 1 ? " token" : " tokens") +
             " after the ROM_SHA256 digest " + (ignored_tokens == 1 ? "is" : "are") + " ignored");
  }
  image_digest_line_ = line;
}

void LintObserver::disk_digest(std::uint64_t line, std::int64_t disk, std::string_view /*digest*/) {
  // try_emplace leaves an existing entry alone, so at->second still holds the earlier line for the
  // message and moves to this one only afterwards.
  const auto [at, first] = disk_digest_lines_.try_emplace(disk, line);
  if (!first) {
    if (warnings_.keep("repeated_digest")) {
      warn(line, "repeated_digest",
           "a second DISK_SHA256 line for disk " + std::to_string(disk) +
               "; it replaces the one on line " + std::to_string(at->second));
    }
    at->second = line;
  }
}

RecipeObserver::AfterUnreadable LintObserver::unreadable_line(std::uint64_t line,
                                                              const Failure& failure) {
  // With 20 lines already noted, the 21st is not stored: only its line number is kept.
  if (unreadable_.size() == max_unreadable) {
    stopped_at_ = line;
    return AfterUnreadable::stop;
  }
  unreadable_.emplace_back(line, failure);
  return AfterUnreadable::read_on;
}

std::uint64_t LintObserver::disk_digest_line(std::int64_t disk) const {
  const auto at = disk_digest_lines_.find(disk);
  return at == disk_digest_lines_.end() ? 0 : at->second;
}

}  // namespace vok
