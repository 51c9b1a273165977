#include "common/exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"

namespace vok {

int finish_output(int status) {
  const int error = flush_standard_output();
  if (error == 0) return status;
  print_err(std::string(program_name()) +
            ": error writing standard output: " + std::strerror(error));
  std::fflush(stderr);
  return status == exit_status::success ? exit_status::io_error : status;
}

void exit_run(int status) { std::exit(finish_output(status)); }

}  // namespace vok
