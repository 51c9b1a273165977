#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/diagnostic.h"
#include "check/image_compare.h"
#include "check/recipe_summary.h"
#include "recipe/recipe.h"

namespace vok {

// What `vok check` found, as the text and JSON reports print it.

enum class Verdict {
  ok,          // the digest (or the file) matches
  failed,      // it does not
  not_listed,  // no digest to check against (a disk the records read; the image)
  not_used,    // a disk with no digest that no record reads: not hashed
  not_built,   // the image, when errors stop the build
};

// The word scripts read: "ok", "failed", "not listed", "not used", "not built".
const char* verdict_name(Verdict verdict);

struct DiskReport {
  int disk = 0;  // 1 to 8
  std::string path;
  Verdict verdict = Verdict::not_used;
  std::optional<std::string> expected;  // the recipe's digest, when listed
  std::optional<std::string> actual;    // the disk's digest, when hashed
  std::uint64_t records = 0;            // COPY records that read the disk
};

struct ImageReport {
  Verdict verdict = Verdict::not_built;
  std::optional<std::string> expected;  // ROM_SHA256, when the recipe has one
  std::optional<std::string> actual;    // the rebuilt image's digest, when built
};

struct ImageFileReport {
  std::string path;
  FileComparison comparison;
  // The record that wrote the first differing byte, or none (zero fill, or no difference).
  std::optional<Record> writer;
};

struct CheckReport {
  std::string recipe_path;
  RecipeSummary summary;
  std::optional<std::int64_t> rom_size;       // absent when the records cannot be sized
  DiagnosticList warnings;                    // in line order, the first 100 of each kind
  Diagnostics errors;                         // what would stop apply-vok, in line order
  std::vector<DiskReport> disks;              // disks 1 to 8, or empty for the recipe alone
  std::optional<ImageReport> image;           // present when disks were given
  std::optional<ImageFileReport> image_file;  // present with --image and a built image
  int status = 0;
};

}  // namespace vok
