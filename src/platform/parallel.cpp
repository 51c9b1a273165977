// parallel_for on threads: helpers on stacks of their own, unmapped after, one malloc arena,
// a thread that cannot start leaving its share to the others.

#include "common/parallel.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vok {
namespace {

// A helper's stack. The tasks keep their large data on the heap, so a stack of this size
// leaves them plenty; the sanitizers' larger frames get four times as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t helper_stack_size = std::size_t{8} << 20;
#else
constexpr std::size_t helper_stack_size = std::size_t{2} << 20;
#endif

// Under an address-space limit, whatever a helper holds after it has stopped would be taken
// from the run's own buffers, and the more so the larger the limit (more helpers start):
// a larger limit could then fail where a smaller one passed. So a helper holds nothing
// beyond its parallel_for: its stack is mapped here and unmapped once it has been joined
// (the C library would keep the stacks it makes, 8 MiB each, for later threads), and every
// thread allocates from the one malloc arena (the C library would reserve 64 MiB of address
// space for each thread's own arena, for the rest of the process).
void use_one_malloc_arena() {
#ifdef M_ARENA_MAX
  static const bool once = [] { return mallopt(M_ARENA_MAX, 1) == 1; }();
  static_cast<void>(once);
#endif
}

// The page below a helper's stack, which no access may reach: an overflow faults there
// instead of writing over whatever mapping lies below.
std::size_t guard_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// One helper thread on a stack of its own; started() is false when the system could not
// give the thread or its stack.
class Helper {
 public:
  explicit Helper(const std::function<void()>& work) : work_(&work) {
    void* mapping = mmap(nullptr, guard_size() + helper_stack_size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    mapping_ = mapping;
    mprotect(mapping_, guard_size(), PROT_NONE);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    void* const stack = static_cast<char*>(mapping_) + guard_size();
    if (pthread_attr_setstack(&attributes, stack, helper_stack_size) == 0) {
      started_ = pthread_create(&thread_, &attributes, &Helper::run, this) == 0;
    }
    pthread_attr_destroy(&attributes);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() {
    if (started_) pthread_join(thread_, nullptr);
    if (mapping_ != nullptr) munmap(mapping_, guard_size() + helper_stack_size);
  }

  bool started() const { return started_; }

 private:
  static void* run(void* helper) {
    (*static_cast<Helper*>(helper)->work_)();
    return nullptr;
  }

  const std::function<void()>* work_;
  void* mapping_ = nullptr;  // the guard page, then the stack
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace

int available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void parallel_for(std::size_t count, int threads, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  const std::function<void()> work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        next.store(count);
      }
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0);
  if (helpers > 0) use_one_malloc_arena();
  // A helper the system cannot give (a limit on processes or on address space, or no memory
  // for its list entry) is only a helper less: the threads that did start, this one at
  // least, do all the work.
  std::vector<std::unique_ptr<Helper>> pool;
  try {
    pool.reserve(helpers);
    while (pool.size() < helpers) {
      pool.push_back(std::make_unique<Helper>(work));
      if (!pool.back()->started()) {
        pool.pop_back();
        break;
      }
    }
  } catch (const std::bad_alloc&) {
  }
  work();
  pool.clear();  // joins the helpers and unmaps their stacks
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace vok
