/*
 * Keeps one status line on stderr, redrawn in place. phase() starts a stretch of work and its
 * clock, update() refreshes the count, and clear(), also run on destruction, erases the line. The
 * mutex drawing_ guards the line's state in all three.
 */
#include "common/progress.h"

#include <unistd.h>

#include <cstdio>

namespace vok {

Progress::Progress(bool enabled, std::string_view program) : enabled_(enabled), program_(program) {}

Progress::~Progress() { clear(); }

bool Progress::stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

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
  // A thread that finds the lock taken drops its count instead of waiting.
  const std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(200)) return;
  draw(done);
}

// The caller must hold drawing_, which is not taken again here.
void Progress::draw(std::uint64_t done) {
  last_draw_ = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(last_draw_ - phase_start_).count();
  std::fflush(stdout);
  if (total_ == 0) {
    std::fprintf(stderr, "\r\x1b[K%s: %s", program_.c_str(), phase_.c_str());
  } else {
    // 50 million of 200 million bytes after 2 seconds show as 25% and 25 MB/s.
    const int percent = static_cast<int>(done * 100 / total_);
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds / 1e6 : 0.0;
    std::fprintf(stderr, "\r\x1b[K%s: %-9s %3d%%  %.0f MB/s", program_.c_str(), phase_.c_str(),
                 percent, rate);
  }
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::clear() {
  const std::lock_guard<std::mutex> lock(drawing_);
  if (!drawn_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace vok
