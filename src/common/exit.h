#pragma once

#include <functional>
#include <string>

namespace vok {

// Exit statuses of a run. 0 to 3 are the tool's own outcomes; the others follow the
// sysexits convention so that a script can tell the kind of failure apart.
namespace exit_status {
constexpr int success = 0;
constexpr int nothing_to_build = 1;  // no records, or an image of size 0
constexpr int usage_or_disk_mismatch = 2;
constexpr int image_mismatch = 3;
constexpr int bad_data = 65;       // EX_DATAERR: the recipe cannot be accepted
constexpr int no_input = 66;       // EX_NOINPUT: an input file cannot be read
constexpr int software = 70;       // EX_SOFTWARE: an internal error
constexpr int no_memory = 71;      // EX_OSERR: memory cannot be had
constexpr int cannot_create = 73;  // EX_CANTCREAT: output directory or file
constexpr int io_error = 74;       // EX_IOERR: an error while writing
}  // namespace exit_status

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
