// `vok check --image` without disks: the file judged by the recipe's image digest and the size
// vok make's notes give.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sequential_file.h"
#include "recipe/made_notes.h"
#include "recipe/recipe.h"

namespace vok {

// `vok check RECIPE --image FILE` without the disks: the file judged against what the recipe
// says of its image, its ROM_SHA256 and the size its notes give.
struct ImageDigestReport {
  std::string path;
  bool ok = true;                              // no digest or size given that the file fails
  std::optional<std::string> expected;         // ROM_SHA256, when the recipe has one
  std::string actual;                          // the file's digest
  std::uint64_t size = 0;                      // the file's size
  std::optional<std::uint64_t> expected_size;  // the image's size in the notes, when given
};

// Hashes `file` (named `path`) to its end, a piece at a time, and judges it. Throws Failure
// (no_input) when it cannot be read.
ImageDigestReport judge_image_digest(SequentialFile& file, const std::string& path,
                                     const Recipe& recipe, const MadeNotes& notes);

// "image file (x.rom): OK", "image file (x.rom): FAILED; expected sha256 <listed>, found
// <actual>" with "; the file holds N bytes, the image M" when the sizes differ, or "image
// file (x.rom): not listed; sha256 <actual>" when the recipe gives neither.
std::string image_digest_line(const ImageDigestReport& report);

}  // namespace vok
