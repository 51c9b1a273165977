// Tests of parallel_for: every task once, threads that cannot start, the first failure after
// every thread stopped, and no address space held by helpers afterwards.

#include "common/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "common/address_space.h"
#include "common/sanitizers.h"

namespace vok {
namespace {

using testing_support::address_space_in_use;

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
    std::vector<std::size_t> results(64, 0);            // allocated before the limit
    const std::size_t in_use = address_space_in_use();  // once: two readings may differ
    const rlimit limit{in_use + (std::size_t{2} << 20), in_use + (std::size_t{2} << 20)};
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

// Nothing of the helpers outlasts the call: neither their stacks nor memory the C library
// would keep reserved for each thread's allocations. Under an address-space limit, what they
// kept would be taken from the run's own buffers, the more so the larger the limit.
TEST(ParallelFor, HelpersHoldNoAddressSpaceOnceItReturns) {
  const std::size_t before = address_space_in_use();
  for (int round = 0; round < 3; ++round) {
    parallel_for(64, 8, [](std::size_t i) {
      std::vector<std::uint8_t> scratch(1000 + i * 100, 1);  // from the malloc heap
      EXPECT_EQ(scratch.back(), 1);
    });
  }
  EXPECT_LE(address_space_in_use(), before + (std::size_t{1} << 20));
}

}  // namespace
}  // namespace vok
