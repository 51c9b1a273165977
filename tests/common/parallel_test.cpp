#include "common/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "common/sanitizers.h"

namespace vok {
namespace {

// The process's address space now, in bytes (the first field of /proc/self/statm, in pages).
std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(ParallelFor, EveryTaskRunsOnceOnManyThreads) {
  std::vector<int> runs(1000, 0);
  parallel_for(runs.size(), 8, [&](std::size_t i) { ++runs[i]; });
  EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), 0), 1000);
  EXPECT_EQ(*std::min_element(runs.begin(), runs.end()), 1);
}

// Under an address-space limit that leaves no room for a thread's stack, no helper thread
// starts: the calling thread does all the work, with the same results, and nothing aborts.
TEST(ParallelFor, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<std::size_t> results(64, 0);  // allocated before the limit
    const rlimit limit{address_space_in_use() + (std::size_t{2} << 20),
                       address_space_in_use() + (std::size_t{2} << 20)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    parallel_for(results.size(), 8, [&](std::size_t i) { results[i] = i * i; });
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i] != i * i) ::_exit(1);
    }
    ::_exit(0);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
}

TEST(ParallelFor, TheFirstFailureComesBackAfterEveryThreadStopped) {
  EXPECT_THROW(parallel_for(100, 4,
                            [](std::size_t i) {
                              if (i == 50) throw std::runtime_error("task 50");
                            }),
               std::runtime_error);
}

}  // namespace
}  // namespace vok
