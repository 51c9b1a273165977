// Running a function in a forked child with its output captured, for the tests of code paths
// that end the process.

#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/failure.h"
#include "common/output_capture.h"

namespace vok::testing_support {

// What a function did when run in a child process.
struct ChildResult {
  int status = -1;  // exit status; 0 when the function returned; -1 when killed by a signal
  std::string out;  // standard output (and standard error too, when the streams are merged)
  std::string err;  // standard error, empty when the streams are merged
};

// Runs `body` in a forked child whose standard output and standard error go to temporary
// files, for the code paths that end the process. A Failure that escapes `body` ends the
// child as main would: "apply-vok: <message>" on standard error and the failure's status.
// With `merge_streams`, both streams go to one file, so the order of their lines shows.
inline ChildResult run_in_child(const std::function<void()>& body, bool merge_streams = false) {
  std::FILE* out_file = std::tmpfile();
  std::FILE* err_file = merge_streams ? out_file : std::tmpfile();
  if (out_file == nullptr || err_file == nullptr) std::abort();
  std::fflush(nullptr);  // so that the child does not write the parent's pending output again
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::dup2(::fileno(out_file), STDOUT_FILENO);
    ::dup2(::fileno(err_file), STDERR_FILENO);
    int status = 0;
    try {
      body();
    } catch (const Failure& failure) {
      std::fflush(stdout);
      std::fprintf(stderr, "apply-vok: %s\n", failure.what());
      status = failure.status();
    } catch (...) {
      status = 126;
    }
    std::fflush(nullptr);
    ::_exit(status);
  }
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  ChildResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = whole_of(out_file);
  if (!merge_streams) result.err = whole_of(err_file);
  std::fclose(out_file);
  if (!merge_streams) std::fclose(err_file);
  return result;
}

}  // namespace vok::testing_support
