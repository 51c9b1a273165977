// How the --image file differs from the image the recipe builds, read window by window, and
// which record wrote a byte, for `vok check`.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// Compares `file`, read from where it stands, with an image of `image_size` bytes handed over
// a stretch at a time in order, as it is built: the file is read window by window beside
// the image, never held whole, and `progress` is told how far it got. Reading stops at the
// file's end or in the first window past the image's end: a longer file is longer whatever
// follows. Throws Failure (no_input) on a read error.
class FileComparer {
 public:
  FileComparer(SequentialFile& file, std::uint64_t image_size, Progress& progress);

  // Compares the image's next bytes with the file's bytes at the same place.
  void compare(std::span<const std::uint8_t> image);
  // Reads past the image's end, as far as it takes to tell whether the file goes on, and
  // gives how the two differ. REQUIRES: every byte of the image was compared; called once.
  FileComparison finish();

 private:
  // Reads the file's next `size` bytes (at most a window) into the window; false at its end.
  std::span<const std::uint8_t> read_next(std::size_t size);

  SequentialFile& file_;
  Progress& progress_;
  std::vector<std::uint8_t> window_;
  FileComparison result_;
  std::uint64_t compared_ = 0;  // the image's bytes [0, compared_) were compared
  bool ended_ = false;          // the file was read to its end
};

// The record that wrote image byte `offset`: the last one in recipe order whose range
// covers it, or nullptr when no record does (the byte is zero fill).
const Record* writer_of(std::span<const Record> records, std::uint64_t offset);

}  // namespace vok
