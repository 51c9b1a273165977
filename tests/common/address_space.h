// The tests' reading of the address space in use and their limit on its growth (RLIMIT_AS),
// for the tests of how a run fares under an address-space limit.

#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace vok::testing_support {

// The process's address space now, in bytes (the first field of /proc/self/statm, in pages).
inline std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Lets the process's address space grow by at most `headroom` bytes past what it holds now
// (RLIMIT_AS); false when the limit cannot be set. For a child process: nothing lifts it.
inline bool limit_address_space_growth(std::size_t headroom) {
  const rlim_t limit = address_space_in_use() + headroom;
  const rlimit both{limit, limit};
  return ::setrlimit(RLIMIT_AS, &both) == 0;
}

}  // namespace vok::testing_support
