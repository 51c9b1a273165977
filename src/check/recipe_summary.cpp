// The one pass that counts a recipe's records by kind and the COPY records that read each
// disk, a chunk of records a thread.

#include "check/recipe_summary.h"

#include <span>
#include <vector>

#include "build/record_chunks.h"
#include "common/parallel.h"

namespace vok {

namespace {

// Counts records by kind and, for each disk, the COPY records that read it. Each chunk is counted
// into a summary of its own, so the threads share no counter, and the parts are then added in
// chunk order, which makes the first reading line the same for any number of threads.
void count(std::span<const Record> records, RecipeSummary& summary) {
  for (const Record& record : records) {
    switch (record.kind) {
      case RecordKind::COPY:
        ++summary.copy;
        break;
      case RecordKind::LITERAL:
        ++summary.literal;
        break;
      case RecordKind::RLE:
        ++summary.rle;
        break;
    }
    // The kind totals above include records that are left out from here on. The range test also
    // keeps the index inside the arrays.
    if (record.kind != RecordKind::COPY || record.len <= 0) continue;
    if (record.d < 1 || record.d > disk_count) continue;
    const auto disk = static_cast<std::size_t>(record.d - 1);
    if (summary.reads[disk]++ == 0) summary.first_read_line[disk] = record.line;
  }
}

}  // namespace

RecipeSummary summarize(const Recipe& recipe, int threads) {
  const std::span<const Record> records = recipe.records;
  const RecordChunks chunks(records.size(), threads);
  std::vector<RecipeSummary> parts(chunks.size());
  parallel_for(chunks.size(), threads, [&](std::size_t i) {
    count(records.subspan(chunks.begin(i), chunks.end(i) - chunks.begin(i)), parts[i]);
  });
  RecipeSummary summary;
  summary.records = records.size();
  for (const RecipeSummary& part : parts) {
    summary.copy += part.copy;
    summary.literal += part.literal;
    summary.rle += part.rle;
    for (std::size_t disk = 0; disk < disk_count; ++disk) {
      if (summary.reads[disk] == 0) summary.first_read_line[disk] = part.first_read_line[disk];
      summary.reads[disk] += part.reads[disk];
    }
  }
  return summary;
}

}  // namespace vok
