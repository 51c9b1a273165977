// The sweep from the last record back over the union of what later records cover, kept as
// disjoint intervals, that finds the records the image never shows.

#include "check/hidden_records.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

#include "build/record_rules.h"

namespace vok {
namespace {

// Disjoint, non-adjacent half-open intervals [start, end), keyed by start.
class Coverage {
 public:
  // True when [start, end) lies inside one interval.
  bool covers(std::int64_t start, std::int64_t end) const {
    auto after = intervals_.upper_bound(start);
    if (after == intervals_.begin()) return false;
    return std::prev(after)->second >= end;
  }

  // Adds [start, end), merging it with the intervals it overlaps or touches.
  void add(std::int64_t start, std::int64_t end) {
    auto first = intervals_.upper_bound(start);
    if (first != intervals_.begin() && std::prev(first)->second >= start) --first;
    auto last = first;
    while (last != intervals_.end() && last->first <= end) {
      start = std::min(start, last->first);
      end = std::max(end, last->second);
      ++last;
    }
    intervals_.erase(first, last);
    intervals_.emplace(start, end);
  }

 private:
  std::map<std::int64_t, std::int64_t> intervals_;
};

}  // namespace

std::vector<std::size_t> hidden_records(std::span<const Record> records) {
  std::vector<std::size_t> hidden;
  Coverage later;
  for (std::size_t i = records.size(); i-- > 0;) {
    const Record& record = records[i];
    if (record.len == 0 || size_problem(record) != RecordProblem::none) continue;
    const std::int64_t end = record.rom_off + record.len;
    if (later.covers(record.rom_off, end)) {
      hidden.push_back(i);
    } else {
      later.add(record.rom_off, end);
    }
  }
  std::reverse(hidden.begin(), hidden.end());
  return hidden;
}

}  // namespace vok
