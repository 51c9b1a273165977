// The --image file compared with the rebuilt image a window at a time, and the record that
// wrote a given byte.

#include "check/image_compare.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vok {
namespace {

// Large enough that a read costs little per byte, small enough to stay in the cache.
constexpr std::size_t window_size = std::size_t{1} << 20;

void compare_window(std::span<const std::uint8_t> file, std::span<const std::uint8_t> image,
                    std::uint64_t at, FileComparison& result) {
  if (std::memcmp(file.data(), image.data(), file.size()) == 0) return;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == image[i]) continue;
    if (!result.first_difference) {
      result.first_difference = at + i;
      result.file_byte = file[i];
      result.image_byte = image[i];
    }
    ++result.differing_bytes;
  }
}

}  // namespace

FileComparison compare_with_file(SequentialFile& file, std::span<const std::uint8_t> image,
                                 Progress& progress) {
  FileComparison result;
  result.image_size = image.size();
  std::vector<std::uint8_t> window(window_size);
  for (;;) {
    const std::size_t got = file.read(window);
    const std::uint64_t at = result.file_size;
    result.file_size += got;
    if (at < image.size()) {
      const std::size_t common = std::min<std::uint64_t>(got, image.size() - at);
      compare_window(std::span(window).first(common), image.subspan(at, common), at, result);
    }
    progress.update(result.file_size);
    if (got < window.size()) break;
    if (result.file_size > image.size()) {
      // Longer than the image: the rest is not read. A regular file says how long it is.
      const std::optional<std::uint64_t> size = file.regular_size();
      result.file_size_known = size && *size >= result.file_size;
      if (result.file_size_known) result.file_size = *size;
      break;
    }
  }
  return result;
}

const Record* writer_of(std::span<const Record> records, std::uint64_t offset) {
  for (std::size_t i = records.size(); i-- > 0;) {
    const Record& record = records[i];
    if (record.rom_off < 0 || record.len <= 0) continue;
    const auto start = static_cast<std::uint64_t>(record.rom_off);
    if (offset >= start && offset - start < static_cast<std::uint64_t>(record.len)) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace vok
