// The figures of one `vok make` run: each phase's lap, the summary lines of --stats and their
// printing on standard error.

#include "make/stats.h"

#include <cstdio>

#include "common/format.h"
#include "platform/console.h"

namespace vok {

// One clock reading both ends this phase and starts the next, so no time falls between laps: laps
// 0.5 s and 2.0 s after construction record 0.5 and 1.5. The steady clock keeps changes of the
// system time out of the figures.
void PhaseClock::lap(const char* name) {
  const auto now = std::chrono::steady_clock::now();
  stats_.phases.emplace_back(name, std::chrono::duration<double>(now - start_).count());
  start_ = now;
}

std::vector<std::string> stats_lines(const MakeStats& stats, std::uint64_t recipe_size,
                                     std::uint64_t image_size) {
  const std::uint64_t* count = stats.tally.count;
  const std::uint64_t* placed = stats.tally.placed;
  std::vector<std::string> lines;
  for (const RecordKind kind : {RecordKind::COPY, RecordKind::LITERAL, RecordKind::RLE}) {
    const auto k = static_cast<std::size_t>(kind);
    lines.push_back(std::string(kind_name(kind)) + " records: " + group_thousands(count[k]) +
                    ", placing " + group_thousands(placed[k]) + " bytes");
  }
  // Index 1 is LITERAL's slot in the tally.
  lines.push_back("literal bytes: " + group_thousands(placed[1]) + " of " +
                  group_thousands(image_size) + " image bytes");
  std::string size = "recipe size: " + group_thousands(recipe_size) + " bytes";
  if (stats.container != Container::none) {
    size += "; written with " + std::string(container_name(stats.container)) + ": " +
            group_thousands(stats.written_size) + " bytes";
  }
  lines.push_back(size);
  // 0 stands for no estimate, so the line is left out rather than printed as 0 bytes.
  if (stats.estimated_packed != 0) {
    lines.push_back("records' estimated size once compressed: " +
                    group_thousands(stats.estimated_packed) + " bytes");
  }
  // A step of 1 adds nothing to the line; a step of 4 adds " (4 windows a stride, the image looked
  // up every 4 bytes)".
  const std::string step = stats.image_step == 1
                               ? std::string()
                               : " (" + std::to_string(stats.image_step) +
                                     " windows a stride, the image looked up every " +
                                     std::to_string(stats.image_step) + " bytes)";
  lines.push_back("index: stride " + std::to_string(stats.stride) + step +
                  ", common stretches of " + std::to_string(stats.guaranteed_match) +
                  " bytes or more always found, " + group_thousands(stats.index_memory) + " bytes");
  // Each phase ends in a comma and the total closes the line, as in "time: a 0.500 s, b 1.500 s,
  // total 2.000 s"; with no phases it reads "time: total 0.000 s".
  std::string times = "time:";
  double total = 0;
  for (const auto& [name, seconds] : stats.phases) {
    char figure[64];
    // snprintf stops at the buffer's 64 bytes, so a very long phase name is cut, losing its
    // seconds from the line but not from the total.
    std::snprintf(figure, sizeof figure, " %s %.3f s,", name.c_str(), seconds);
    times += figure;
    total += seconds;
  }
  char figure[64];
  // The total adds the unrounded seconds, so it can differ from the sum of the printed figures:
  // two phases of 0.0004 s each show 0.000, yet total 0.001.
  std::snprintf(figure, sizeof figure, " total %.3f s", total);
  lines.push_back(times + figure);
  return lines;
}

void print_stats(const MakeStats& stats, std::uint64_t recipe_size, std::uint64_t image_size) {
  // The lines are all built before the first is printed, and the temporary vector lives until the
  // loop ends.
  for (const std::string& line : stats_lines(stats, recipe_size, image_size)) {
    print_err("vok make: " + line);
  }
}

}  // namespace vok
