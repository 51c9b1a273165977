// What `vok make --stats` reports: the records by kind, the index's layout, the phases, and
// the clock that times them.

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/container.h"
#include "recipe/recipe.h"

namespace vok {

// How many records of each kind (indexed by RecordKind) and how many bytes they place.
struct RecordTally {
  std::uint64_t count[3] = {0, 0, 0};
  std::uint64_t placed[3] = {0, 0, 0};

  void add(const Record& record) {
    const auto kind = static_cast<std::size_t>(record.kind);
    ++count[kind];
    placed[kind] += static_cast<std::uint64_t>(record.len);
  }
  // All the records, of every kind.
  std::uint64_t records() const { return count[0] + count[1] + count[2]; }
};

// What `vok make --stats` reports.
struct MakeStats {
  RecordTally tally;
  std::size_t stride = 0;
  std::size_t image_step = 1;
  std::size_t guaranteed_match = 0;
  std::uint64_t index_memory = 0;
  std::uint64_t estimated_packed = 0;     // the records' estimated compressed size; 0: not made
  Container container = Container::none;  // what the recipe was written in
  std::uint64_t written_size = 0;         // the bytes written, when in a container
  std::vector<std::pair<std::string, double>> phases;  // name, seconds
};

// Records the time of each phase into `stats`.
class PhaseClock {
 public:
  explicit PhaseClock(MakeStats& stats) : stats_(stats), start_(std::chrono::steady_clock::now()) {}
  // Ends the phase `name`, which began at the previous lap (or at construction).
  void lap(const char* name);

 private:
  MakeStats& stats_;
  std::chrono::steady_clock::time_point start_;
};

// The summary lines, e.g. "COPY 12 records, 1,048,576 bytes placed".
std::vector<std::string> stats_lines(const MakeStats& stats, std::uint64_t recipe_size,
                                     std::uint64_t image_size);

// Prints stats_lines on standard error, each after "vok make: ".
void print_stats(const MakeStats& stats, std::uint64_t recipe_size, std::uint64_t image_size);

}  // namespace vok
