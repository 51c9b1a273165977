// What `vok check` found, the one report that the text and JSON printers both print.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/diagnostic.h"
#include "check/image_compare.h"
#include "check/image_digest.h"
#include "check/recipe_summary.h"
#include "common/container.h"
#include "recipe/made_notes.h"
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
  // A failed disk whose digest is the one the recipe lists for another disk: that disk's
  // number (the two were given in each other's place), else 0.
  std::int64_t listed_as = 0;
  // A failed disk that is another kind of file: "image" (its digest is ROM_SHA256), "xz",
  // "zstd" or "gzip"; "disk" with listed_as; else empty.
  std::string wrong_kind;
  std::string reason;  // what the verdict says after "FAILED; " of such a disk, or empty
  // The file found for the disk by its digest (--disks), when it was not given; `path` is
  // then that file too.
  std::optional<std::string> found_as;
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

// What stopped the check before its end, as apply-vok would stop: a recipe line that cannot
// be read, an input that cannot be read, no memory.
struct CheckError {
  int status = 0;
  std::string message;     // what went wrong, without the program's name or the site
  std::string path;        // the file it is about, or empty when not known
  std::uint64_t line = 0;  // the recipe line it is about, or 0
  std::string shown;       // the line the tool prints for it on standard error
  bool listed = false;     // it is the first of `errors` (unreadable recipe lines)
};

struct CheckReport {
  std::string recipe_path;
  Container container = Container::none;  // what the recipe file kept its text in
  std::uint64_t stored_size = 0;          // the bytes in the recipe file
  std::uint64_t text_size = 0;            // the bytes of its text (stored_size when none)
  RecipeSummary summary;
  std::optional<std::int64_t> rom_size;           // absent when the records cannot be sized
  DiagnosticList warnings;                        // in line order, the first 100 of each kind
  Diagnostics errors;                             // what would stop apply-vok, in line order
  std::vector<DiskReport> disks;                  // disks 1 to 8, or empty for the recipe alone
  std::optional<ImageReport> image;               // present when disks were given
  std::optional<ImageFileReport> image_file;      // present with --image and a built image
  std::optional<ImageDigestReport> image_digest;  // present with --image and no disks
  MadeNotes notes;                  // what vok make's notes say of the recipe, its image and disks
  std::optional<CheckError> error;  // what stopped the check, if anything
  int status = 0;
};

}  // namespace vok
