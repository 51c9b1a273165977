#include "common/exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "common/console.h"
#include "common/failure.h"

namespace vok {

int finish_output(int status) {
  const int error = flush_standard_output();
  if (error == 0) return status;
  print_err(std::string(program_name()) +
            ": error writing standard output: " + std::strerror(error));
  std::fflush(stderr);
  // A status that already tells of a failure, such as 3, is more specific and is kept.
  return status == exit_status::success ? exit_status::io_error : status;
}

// std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
void exit_run(int status) { std::exit(finish_output(status)); }

int run_main(const std::function<int()>& body) {
  const std::string program(program_name());
  try {
    return finish_output(body());
  } catch (const Failure& failure) {
    print_err(program + ": " + failure.message());
    return finish_output(failure.status());
  } catch (const std::bad_alloc&) {
    print_err(program + ": out of memory");
    return finish_output(exit_status::no_memory);
  } catch (const std::exception& error) {
    print_err(program + ": internal error: " + error.what());
    return finish_output(exit_status::software);
  }
}

}  // namespace vok
