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
  // Equal windows end here, so the slow byte loop runs only where something differs.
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

FileComparer::FileComparer(SequentialFile& file, std::uint64_t image_size, Progress& progress)
    : file_(file), progress_(progress), window_(window_size) {
  result_.image_size = image_size;
}

std::span<const std::uint8_t> FileComparer::read_next(std::size_t size) {
  if (ended_) return {};
  const std::size_t got = file_.read(std::span(window_).first(size));
  result_.file_size += got;
  progress_.update(result_.file_size);
  ended_ = got < size;
  return std::span(window_).first(got);
}

void FileComparer::compare(std::span<const std::uint8_t> image) {
  // The windows fall where they would for the whole image: on multiples of their size.
  while (!image.empty() && !ended_) {
    const std::size_t size = std::min<std::uint64_t>(
        image.size(), window_size - static_cast<std::size_t>(compared_ % window_size));
    const std::span<const std::uint8_t> file = read_next(size);
    compare_window(file, image.first(file.size()), compared_, result_);
    compared_ += size;
    image = image.subspan(size);
  }
  compared_ += image.size();
}

FileComparison FileComparer::finish() {
  // The rest of the window the image ends in, or a whole window when it ends on its edge.
  const std::size_t past = window_size - static_cast<std::size_t>(compared_ % window_size);
  // A tail read that met the file's end says how long the file is; one that did not, only
  // that it goes on.
  if (!read_next(past).empty() && !ended_ && result_.file_size > result_.image_size) {
    // Longer than the image: the rest is not read. A regular file says how long it is.
    const std::optional<std::uint64_t> size = file_.regular_size();
    result_.file_size_known = size && *size >= result_.file_size;
    if (result_.file_size_known) result_.file_size = *size;
  }
  return result_;
}

const Record* writer_of(std::span<const Record> records, std::uint64_t offset) {
  for (std::size_t i = records.size(); i-- > 0;) {
    const Record& record = records[i];
    if (record.rom_off < 0 || record.len <= 0) continue;
    const auto start = static_cast<std::uint64_t>(record.rom_off);
    // The order matters: below start, the unsigned difference would wrap. A start of 100 and a len
    // of 10 cover 100 to 109.
    if (offset >= start && offset - start < static_cast<std::uint64_t>(record.len)) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace vok
