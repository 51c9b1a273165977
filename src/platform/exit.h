// How a program's run ends: run_main, which catches failures for good, the failure's printed
// line, finish_output and exit_run.

#pragma once

#include <functional>
#include <string>

#include "common/exit_status.h"

namespace vok {

class Failure;

// How run_main prints a failure.
enum class FailureForm {
  // "<program>: <message>"; on a terminal the text the message quotes from an input is cut
  // to 80 characters, so that the reason stays in sight (apply-vok).
  as_given,
  // A failure about a recipe line in compiler form, "<path>:<line>: error: <what>", others
  // as "<program>: <message>"; quoted text cut to 80 characters on any stream (vok).
  compiler,
};
void set_failure_form(FailureForm form);

// The line run_main prints for `failure`, without its line break.
std::string failure_line(const Failure& failure);

// Prints failure_line(failure) on standard error, as print_err does; a message printed
// whole is written from its pieces, with no copy of the text it quotes.
void print_failure(const Failure& failure);

// Flushes standard output; when any write to it failed (a full device, a closed stream, a
// reader that went away), prints "<program>: error writing standard output: <reason>" on
// standard error. Returns the status to end with: io_error (74) in place of 0, else
// `status` unchanged. Every end of a run goes through here.
int finish_output(int status);

// Ends the process with finish_output(status).
[[noreturn]] void exit_run(int status);

// Runs `body`, the whole work of a program's main, and returns the status to end with,
// through finish_output: body's own, or for a failure that escapes it one line
// "<program>: <message>" on standard error and the failure's status (out of memory: 71;
// any other exception: an internal error, 70). The one place where failures are caught.
int run_main(const std::function<int()>& body);

}  // namespace vok
