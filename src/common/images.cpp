#include "common/images.h"

#include <string>

#include "common/failure.h"

namespace vok {

const ByteBuffer* DiskSet::find(std::int64_t number) const {
  if (number < 1 || number > disk_count) return nullptr;
  return &(*this)[static_cast<std::size_t>(number - 1)];
}

const ByteBuffer& DiskSet::numbered(std::int64_t number, std::string_view named_by,
                                    std::uint64_t line) const {
  const ByteBuffer* disk = find(number);
  if (disk == nullptr) {
    throw Failure(
        exit_status::bad_data, line,
        std::string(named_by) + ": disk number " + std::to_string(number) + " is outside 1 to 8");
  }
  return *disk;
}

void DiskSet::check_unchanged(bool check_stamps) const {
  for (const std::optional<MappedSource>& source : sources) {
    if (source) source->check_unchanged(check_stamps);
  }
}

}  // namespace vok
