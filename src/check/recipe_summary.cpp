// The one pass that counts a recipe's records by kind and the COPY records that read each
// disk.

#include "check/recipe_summary.h"

namespace vok {

RecipeSummary summarize(const Recipe& recipe) {
  RecipeSummary summary;
  summary.records = recipe.records.size();
  for (const Record& record : recipe.records) {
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
    if (record.kind != RecordKind::COPY || record.len <= 0) continue;
    if (record.d < 1 || record.d > disk_count) continue;
    const auto disk = static_cast<std::size_t>(record.d - 1);
    if (summary.reads[disk]++ == 0) summary.first_read_line[disk] = record.line;
  }
  return summary;
}

}  // namespace vok
