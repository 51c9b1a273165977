// The progress line: when it is shown, phases, throttled updates from any thread, and the
// drawing of share and rate through the console's status line.

#include "platform/progress.h"

#include <cstdio>

#include "platform/console.h"

namespace vok {

bool shows_progress(bool quiet, std::uint64_t size) {
  constexpr std::uint64_t threshold = std::uint64_t{64} << 20;
  return !quiet && size >= threshold && stderr_is_terminal();
}

Progress::Progress(bool enabled, std::string_view program) : enabled_(enabled), program_(program) {}

Progress::~Progress() { clear(); }

// Draws at once at zero, past the throttle; since draw() also sets last_draw_, updates in the next
// 200 ms are dropped.
void Progress::phase(std::string_view name, std::uint64_t total) {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(drawing_);
  phase_ = name;
  total_ = total;
  phase_start_ = std::chrono::steady_clock::now();
  draw(0);
}

void Progress::update(std::uint64_t done) {
  if (!enabled_) return;
  // A worker never waits here for another's drawing; the skipped figure is made good by a later
  // call, as `done` is a running total.
  const std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(200)) return;
  draw(done);
}

// The caller holds drawing_, which is not recursive, so this must not lock it again.
void Progress::draw(std::uint64_t done) {
  last_draw_ = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(last_draw_ - phase_start_).count();
  if (total_ == 0) {
    draw_status_line(program_ + ": " + phase_);
  } else {
    // Rounded down, so 100 appears only once `done` reaches total_: 199 of 200 gives 99.
    const int percent = static_cast<int>(done * 100 / total_);
    // The average since the phase began: 620,000,000 bytes after 2 s give 310.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds / 1e6 : 0.0;
    char figures[64];
    std::snprintf(figures, sizeof figures, " %3d%%  %.0f MB/s", percent, rate);
    std::string phase = phase_;
    // Padding keeps the figures in one column when short phase names change.
    if (phase.size() < 9) phase.resize(9, ' ');
    draw_status_line(program_ + ": " + phase + figures);
  }
  drawn_ = true;
}

void Progress::clear() {
  const std::lock_guard<std::mutex> lock(drawing_);
  // Makes a second call, or one with nothing drawn, harmless.
  if (!drawn_) return;
  clear_status_line();
  drawn_ = false;
}

}  // namespace vok
