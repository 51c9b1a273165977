// Step 6, the sizing: the largest record end, each record judged first by the sizing's rules.

#include "build/image_size.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "build/record_chunks.h"
#include "build/record_rules.h"
#include "common/failure.h"
#include "common/parallel.h"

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

std::int64_t compute_image_size(std::span<const Record> records, int threads) {
  // Each chunk's size or its first failure; the first chunk's failure is the first record's.
  const RecordChunks chunks(records.size(), threads);
  if (chunks.size() == 1) return compute_image_size(records);
  std::vector<std::int64_t> sizes(chunks.size(), 0);
  std::vector<std::exception_ptr> failures(chunks.size());
  parallel_for(chunks.size(), threads, [&](std::size_t c) {
    try {
      sizes[c] =
          compute_image_size(records.subspan(chunks.begin(c), chunks.end(c) - chunks.begin(c)));
    } catch (const Failure&) {
      failures[c] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return *std::max_element(sizes.begin(), sizes.end());
}

}  // namespace vok
