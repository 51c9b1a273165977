// The sweep from the last record back over the union of what later records cover, kept as
// disjoint intervals, that finds the records the image never shows; records in image order
// cost no search.

#include "check/hidden_records.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

#include "build/record_rules.h"

namespace vok {
namespace {

// Disjoint, non-adjacent half-open intervals [start, end), keyed by end, each mapped to its
// start. A sweep from the last record back over records in image order (as vok make writes
// each section) meets each record just below the interval it added last, `recent_`: that
// one is looked at first, and extended down in place, with no search and no allocation.
class Coverage {
 public:
  // True when [start, end) lies inside one interval: the first that ends at or after `end`.
  bool covers(std::int64_t start, std::int64_t end) const {
    if (recent_ != intervals_.end() && recent_->second <= start && end <= recent_->first) {
      return true;
    }
    const auto after = intervals_.lower_bound(end);
    return after != intervals_.end() && after->second <= start;
  }

  // Adds [start, end), merging it with the intervals it overlaps or touches.
  void add(std::int64_t start, std::int64_t end) {
    if (extends_recent_down(start, end)) {
      recent_->second = start;
      return;
    }
    const auto first = intervals_.lower_bound(start);  // the first that ends at or after it
    auto last = first;
    std::int64_t low = start;
    std::int64_t high = end;
    for (; last != intervals_.end() && last->second <= end; ++last) {
      low = std::min(low, last->second);
      high = std::max(high, last->first);
    }
    if (first != last && std::prev(last)->first == high) {
      // The last interval merged keeps its end, so it stays, moved down to `low`.
      recent_ = std::prev(last);
      recent_->second = low;
      intervals_.erase(first, recent_);
    } else {
      intervals_.erase(first, last);
      recent_ = intervals_.emplace_hint(last, high, low);
    }
  }

 private:
  // True when [start, end) reaches recent_ from below, not past its end, and touches no
  // other interval.
  bool extends_recent_down(std::int64_t start, std::int64_t end) const {
    if (recent_ == intervals_.end() || start >= recent_->second || end < recent_->second ||
        end > recent_->first) {
      return false;
    }
    return recent_ == intervals_.begin() || std::prev(recent_)->first < start;
  }

  std::map<std::int64_t, std::int64_t> intervals_;  // end to start
  std::map<std::int64_t, std::int64_t>::iterator recent_ = intervals_.end();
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
