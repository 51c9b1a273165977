// DiskSet's lookup of a disk by its number in a record, nullptr outside 1 to 8.

#include "common/images.h"

namespace vok {

const ByteBuffer* DiskSet::find(std::int64_t number) const {
  // Tested before the cast, which would wrap negative numbers.
  if (number < 1 || number > disk_count) return nullptr;
  return &(*this)[static_cast<std::size_t>(number - 1)];
}

}  // namespace vok
