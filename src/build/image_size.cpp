#include "build/image_size.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "common/failure.h"

namespace vok {
namespace {

void check_not_negative(const Record& record) {
  const std::pair<const char*, std::int64_t> fields[] = {
      {"rom_off", record.rom_off}, {"disk_off", record.disk_off}, {"len", record.len}};
  for (const auto& [name, value] : fields) {
    if (value >= 0) continue;
    throw Failure(exit_status::bad_data, record.line,
                  std::string(kind_name(record.kind)) + ": negative '" + name + "' (" +
                      std::to_string(value) + "); offsets and lengths must be 0 or more");
  }
}

}  // namespace

std::int64_t compute_image_size(std::span<const Record> records) {
  std::int64_t rom_size = 0;
  for (const Record& record : records) {
    check_not_negative(record);
    if (record.len > std::numeric_limits<std::int64_t>::max() - record.rom_off) {
      throw Failure(exit_status::bad_data, record.line,
                    std::string(kind_name(record.kind)) + ": the record's end (rom_off " +
                        std::to_string(record.rom_off) +
                        (record.kind == RecordKind::LITERAL ? " + data of " : " + len ") +
                        std::to_string(record.len) +
                        (record.kind == RecordKind::LITERAL ? " bytes" : "") +
                        ") is past the largest image size, 9223372036854775807 bytes");
    }
    rom_size = std::max(rom_size, record.rom_off + record.len);
  }
  return rom_size;
}

}  // namespace vok
