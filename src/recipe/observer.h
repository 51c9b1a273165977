// RecipeObserver, the reader's hooks for what it accepts but does not keep, through which
// `vok check` lints a recipe and reads on after a line it cannot read.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/failure.h"
#include "recipe/recipe.h"

namespace vok {

// What the reader accepts but does not keep, for tools that lint a recipe. The reader calls
// these hooks while it reads, for lines it has accepted, in line order; `line` is the
// 1-based recipe line. Views point into the recipe text and are valid only during the call.
// Every hook does nothing by default.
class RecipeObserver {
 public:
  virtual ~RecipeObserver() = default;

  // What the reader does after a line it cannot read.
  enum class AfterUnreadable {
    fail,     // throws `failure`, as the reader without an observer does
    read_on,  // goes on with the next line, as if the line were not there
    stop,     // stops reading and returns what it has read
  };

  // Line `line`, which the reader cannot accept (`failure` is what it would throw: bad_data,
  // its message starting with "<source>:<line>: "). A linter reads on, to report more.
  virtual AfterUnreadable unreadable_line(std::uint64_t /*line*/, const Failure& /*failure*/) {
    return AfterUnreadable::fail;
  }

  // A digest or record line whose keyword token runs on past its keyword (COPYX, RLE2,
  // ROM_SHA256:): the line is read as `keyword`'s, and the rest of `token` is dropped.
  virtual void keyword_suffix(std::uint64_t /*line*/, std::string_view /*keyword*/,
                              std::string_view /*token*/) {}

  // A key that the record's kind does not use (lenght=9, an empty key in =5): ignored.
  virtual void unused_key(std::uint64_t /*line*/, RecordKind /*kind*/, std::string_view /*key*/) {}

  // A key given `count` (> 1) times on one record line; `value` is the last one, which counts.
  virtual void repeated_key(std::uint64_t /*line*/, RecordKind /*kind*/, std::string_view /*key*/,
                            std::size_t /*count*/, std::string_view /*value*/) {}

  // An image digest line; `ignored_tokens` is the number of tokens after the digest.
  virtual void image_digest(std::uint64_t /*line*/, std::string_view /*digest*/,
                            std::size_t /*ignored_tokens*/) {}

  // A disk digest line for disk number `disk` (any value the reader accepts).
  virtual void disk_digest(std::uint64_t /*line*/, std::int64_t /*disk*/,
                           std::string_view /*digest*/) {}
};

}  // namespace vok
