// ProgressSink, how a long computation of the core tells how far it has come without knowing
// how that is shown; the platform's progress line is one.

#pragma once

#include <cstdint>

namespace vok {

// What a long computation tells of how far it has come: `done` units (bytes) of the phase
// its owner started. The computation knows nothing of how it is shown; the program's
// progress line (platform/progress.h) is one. update() may be called from any thread and
// must be cheap: a computation calls it often.
class ProgressSink {
 public:
  virtual void update(std::uint64_t done) = 0;

 protected:
  ProgressSink() = default;
  ~ProgressSink() = default;
  ProgressSink(const ProgressSink&) = default;
  ProgressSink& operator=(const ProgressSink&) = default;
};

}  // namespace vok
