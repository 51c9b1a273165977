// parallel_for where the build has no platform (VOK_PORTABLE_ONLY): every task on this
// thread, in order. The results are the same as with threads; only the time differs.

#include "common/parallel.h"

namespace vok {

int available_cores() { return 1; }

void parallel_for(std::size_t count, int, const std::function<void(std::size_t)>& task) {
  for (std::size_t i = 0; i < count; ++i) task(i);
}

}  // namespace vok
