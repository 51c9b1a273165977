// The errors apply-vok would stop on after reading the recipe, every one listed, for `vok
// check`; judged by the build's own rules.

#pragma once

#include <cstdint>
#include <optional>

#include "check/diagnostic.h"
#include "check/lint_observer.h"
#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// What would stop apply-vok after reading the recipe: no records, a disk digest line for a
// disk outside 1 to 8, a record with a negative value or an end past the largest size, an
// image of size 0, a COPY from a disk outside 1 to 8, and (when the disks are at hand) a
// COPY whose source range runs past its disk's end. Every such record is listed, not only
// the first.
struct RecordCheck {
  Diagnostics errors;  // in line order
  int status = 0;      // the status apply-vok ends with for the first of them, or 0
  std::optional<std::int64_t> rom_size;  // the image size, when the records can be sized
};

// `disks` may be nullptr (a check of the recipe alone): source ranges are then not checked.
// `observer` gives the lines of digest lines. The records are judged on up to `threads`
// threads, with the same outcome.
RecordCheck check_records(const Recipe& recipe, const DiskSet* disks, const LintObserver& observer,
                          int threads = 1);

}  // namespace vok
