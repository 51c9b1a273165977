// The parallel_for declaration through which the core shares its work out; the platform's
// threads or the portable build's one-thread loop give it.

#pragma once

#include <cstddef>
#include <functional>

namespace vok {

// The number of threads to use when the caller asks for none in particular: the cores this
// process may run on, at least 1.
int available_cores();

// The threads that a command's -j asks for: `jobs`, or the available cores for 0.
inline int threads_for(int jobs) { return jobs > 0 ? jobs : available_cores(); }

// Calls task(i) for every i in [0, count), on up to `threads` threads (this one included).
// Which thread runs which i is not fixed, so a task must write only to its own i's results.
// The first exception a task throws is rethrown here after every thread has stopped. A
// thread that cannot be started costs only speed: the others, this one at least, share the
// work, and the results are the same. Nothing of the helpers outlasts the call (their stacks
// are unmapped; every thread allocates from the one malloc arena), so that under an
// address-space limit what a run has left does not shrink as the limit grows.
void parallel_for(std::size_t count, int threads, const std::function<void(std::size_t)>& task);

}  // namespace vok
