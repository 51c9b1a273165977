#include "build/image_prefault.h"

#include <algorithm>

#include "common/failure.h"
#include "common/file_io.h"


namespace vok {
namespace {

constexpr std::int64_t worth_from = std::int64_t{8} << 20;

// True when the records write at least half of the image: then nearly every page is
// touched anyway, and putting them in place early commits no memory that would stay free.
bool is_dense(std::int64_t rom_size, std::span<const Record> records) {
  // REQUIRES: every len lies in [0, rom_size], so the sum stays below 2^64.
  std::uint64_t written = 0;
  for (const Record& record : records) {
    written += static_cast<std::uint64_t>(record.len);
    if (written >= static_cast<std::uint64_t>(rom_size / 2)) return true;
  }
  return false;
}

// True when the assembly will apply every record: each COPY names a disk that exists and,
// unless it copies nothing, a range inside it. The sizes are known to be 0 or more.
bool can_be_applied(std::span<const Record> records, const DiskSet& disks) {
  for (const Record& record : records) {
    if (record.kind != RecordKind::COPY) continue;
    if (record.d < 1 || record.d > disk_count) return false;
    const auto disk_size =
        static_cast<std::int64_t>(disks[static_cast<std::size_t>(record.d - 1)].size());
    if (record.len != 0 &&
        (record.disk_off > disk_size || record.len > disk_size - record.disk_off)) {
      return false;
    }
  }
  return true;
}

}  // namespace

ImagePrefault::ImagePrefault(std::int64_t rom_size, std::span<const Record> records,
                             const DiskSet& disks) {
  if (rom_size < worth_from || !can_be_applied(records, disks) || !is_dense(rom_size, records)) {
    return;
  }
  try {
    image_ = Image::zeroed(static_cast<std::size_t>(rom_size), "the image");
  } catch (const Failure&) {
    return;  // the build allocates the image itself and reports the failure in its turn
  }
  populate_ = std::make_unique<PopulateAhead>(image_.bytes());
}

Image ImagePrefault::take(std::int64_t rom_size) {
  populate_.reset();  // waits for the kernel
  if (rom_size < 0 || image_.size() != static_cast<std::size_t>(rom_size)) return Image();
  return std::move(image_);
}

}  // namespace vok
