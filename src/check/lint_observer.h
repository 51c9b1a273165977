// The RecipeObserver of `vok check`: what the reader drops turned into warnings, unreadable
// lines noted up to twenty, and the lines of the digests.

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "check/diagnostic.h"
#include "recipe/observer.h"

namespace vok {

// Listens to the reader and turns what it drops into warnings: a keyword token longer than
// its keyword, a key the record's kind does not use, a key given more than once, tokens
// ignored after an image digest, and a second digest line for the image or for one disk.
// Also remembers on which line each digest that counts was given.
class LintObserver : public RecipeObserver {
 public:
  void keyword_suffix(std::uint64_t line, std::string_view keyword,
                      std::string_view token) override;
  void unused_key(std::uint64_t line, RecordKind kind, std::string_view key) override;
  void repeated_key(std::uint64_t line, RecordKind kind, std::string_view key, std::size_t count,
                    std::string_view value) override;
  void image_digest(std::uint64_t line, std::string_view digest,
                    std::size_t ignored_tokens) override;
  void disk_digest(std::uint64_t line, std::int64_t disk, std::string_view digest) override;
  // Notes the line and reads on, up to `max_unreadable` lines; at the next one, stops.
  AfterUnreadable unreadable_line(std::uint64_t line, const Failure& failure) override;

  // How many unreadable lines are reported before the reader stops.
  static constexpr std::size_t max_unreadable = 20;
  // The unreadable lines and their failures, in line order.
  const std::vector<std::pair<std::uint64_t, Failure>>& unreadable() const { return unreadable_; }
  // The line at which the reader stopped after too many unreadable lines, or 0.
  std::uint64_t stopped_at() const { return stopped_at_; }

  // The warnings so far, in line order (at most DiagnosticList::kept_per_code of a kind).
  const DiagnosticList& warnings() const { return warnings_; }
  DiagnosticList take_warnings() { return std::move(warnings_); }

  // The line of the image digest that counts (the last), or 0 when there is none.
  std::uint64_t image_digest_line() const { return image_digest_line_; }
  // The line of the digest that counts for `disk`, or 0 when there is none.
  std::uint64_t disk_digest_line(std::int64_t disk) const;

 private:
  // REQUIRES: warnings_.keep(code) just said true.
  void warn(std::uint64_t line, std::string code, std::string message);

  DiagnosticList warnings_;
  std::vector<std::pair<std::uint64_t, Failure>> unreadable_;
  std::uint64_t stopped_at_ = 0;
  std::uint64_t image_digest_line_ = 0;
  std::map<std::int64_t, std::uint64_t> disk_digest_lines_;
};

}  // namespace vok
