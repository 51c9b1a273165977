// How the --image file differs from the image the recipe builds, read window by window, and
// which record wrote a byte, for `vok check`.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/progress.h"
#include "platform/sequential_file.h"
#include "recipe/recipe.h"

namespace vok {

// How a file differs from the image that the recipe builds.
struct FileComparison {
  // The file's length; with `file_size_known` false, only how far it was read: the file goes
  // on past the image (a device such as /dev/zero may never end).
  std::uint64_t file_size = 0;
  bool file_size_known = true;
  std::uint64_t image_size = 0;
  std::uint64_t differing_bytes = 0;  // among the first min(file_size, image_size) bytes
  // The first differing offset among those bytes, with the file's and the image's byte.
  std::optional<std::uint64_t> first_difference;
  std::uint8_t file_byte = 0;
  std::uint8_t image_byte = 0;

  bool equal() const { return differing_bytes == 0 && file_size == image_size; }
};

// Reads `file` from where it stands, window by window, and compares it with `image`; never
// holds the file whole, and tells `progress` how far it got. Reading stops at the file's end
// or in the first window past the image's end: a longer file is longer whatever follows.
// Throws Failure (no_input) on a read error.
FileComparison compare_with_file(SequentialFile& file, std::span<const std::uint8_t> image,
                                 Progress& progress);

// The record that wrote image byte `offset`: the last one in recipe order whose range
// covers it, or nullptr when no record does (the byte is zero fill).
const Record* writer_of(std::span<const Record> records, std::uint64_t offset);

}  // namespace vok
