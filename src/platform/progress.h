// The progress line of a long run on a terminal, a ProgressSink drawn through the console's
// status line.

#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/progress_sink.h"

namespace vok {

// Whether a run whose main work is `size` bytes shows a progress line: on a terminal
// (standard error), for 64 MiB or more, unless -q (`quiet`) asks for failures only.
bool shows_progress(bool quiet, std::uint64_t size);

// One line on standard error, rewritten in place, that tells a person at a terminal how a
// long run is going: "vok make: matching  42%  310 MB/s", drawn through the console's status
// line. Shown only when `enabled` (see shows_progress); otherwise every call does nothing.
// Updates are throttled to a few per second, so calling often is cheap. update() may be
// called from any thread (a call that finds another thread drawing returns at once); the
// other calls belong to the run's main thread.
class Progress final : public ProgressSink {
 public:
  Progress(bool enabled, std::string_view program);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Starts a phase of `total` units (bytes); 0 when its size is not known (no share shown).
  void phase(std::string_view name, std::uint64_t total);
  // `done` units of the current phase are finished.
  void update(std::uint64_t done) override;
  // Removes the line, so that other output can follow.
  void clear();

 private:
  void draw(std::uint64_t done);

  bool enabled_;
  std::string program_;
  std::string phase_;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point phase_start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
  std::mutex drawing_;
};

}  // namespace vok
