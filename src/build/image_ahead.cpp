// ImageAhead: whether the records make a dense image worth making ahead, and its memory handed
// over once the kernel's workers have put its pages in place.

#include "build/image_ahead.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "build/record_rules.h"
#include "common/failure.h"

namespace vok {
namespace {

constexpr std::int64_t worth_from = std::int64_t{8} << 20;
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

// The end of the image the records make when every record can be applied and they write at
// least half of it; else 0, and nothing is made ahead.
std::int64_t dense_end(std::span<const Record> records, const DiskSet& disks) {
  std::int64_t end = 0;
  std::int64_t written = 0;  // bytes written, counted up to 2^63-1
  for (const Record& record : records) {
    if (record_problem(record, &disks) != RecordProblem::none) return 0;
    end = std::max(end, record.rom_off + record.len);
    written = record.len > largest - written ? largest : written + record.len;
  }
  return written >= end / 2 ? end : 0;
}

}  // namespace

ImageAhead::ImageAhead(std::span<const Record> records, const DiskSet& disks) {
  const std::int64_t end = dense_end(records, disks);
  if (end < worth_from) return;
  try {
    image_ = Image::zeroed(static_cast<std::size_t>(end), "the image");
  } catch (const Failure&) {
    return;  // take() asks for the memory again and reports the failure in the run's turn
  }
  populate_ = std::make_unique<PopulateAhead>(image_.bytes());
}

Image ImageAhead::take(std::int64_t rom_size) {
  assert(rom_size >= 0);
  populate_.reset();  // waits for the kernel
  if (image_.size() == 0) return Image::zeroed(static_cast<std::size_t>(rom_size), "the image");
  assert(image_.size() == static_cast<std::size_t>(rom_size));
  return std::move(image_);
}

}  // namespace vok
