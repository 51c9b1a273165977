// Step 6, the sizing: the largest record end, each record judged first by the sizing's rules.

#include "build/image_size.h"

#include <algorithm>

#include "build/record_rules.h"

namespace vok {

std::int64_t compute_image_size(std::span<const Record> records) {
  std::int64_t rom_size = 0;
  for (const Record& record : records) {
    const RecordProblem problem = size_problem(record);
    if (problem != RecordProblem::none) throw_record_fault(record, problem, nullptr);
    rom_size = std::max(rom_size, record.rom_off + record.len);
  }
  return rom_size;
}

}  // namespace vok
