// run_main, the one place failures are caught, how a failure's line is printed in either form,
// and finish_output, through which every end of a run goes.

#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "common/failure.h"
#include "common/terminal_text.h"
#include "platform/console.h"

namespace vok {
namespace {

FailureForm failure_form = FailureForm::as_given;

// Whether the text a failure quotes is cut to a bounded prefix where it is printed.
bool cuts_quote(const Failure& failure) {
  return failure.quote_size() != 0 &&
         (failure_form == FailureForm::compiler || standard_error_is_terminal());
}

}  // namespace

void set_failure_form(FailureForm form) { failure_form = form; }

std::string failure_line(const Failure& failure) {
  const std::string message = cuts_quote(failure)
                                  ? cut_quoted(failure.before(), failure.quoted(), failure.after())
                                  : failure.message();
  if (failure_form == FailureForm::compiler && failure.site_size() != 0) {
    // The site stands before the quoted text, so the cut leaves it where it was.
    return message.substr(0, failure.site_size()) + ": error" + message.substr(failure.site_size());
  }
  return std::string(program_name()) + ": " + message;
}

void print_failure(const Failure& failure) {
  if (cuts_quote(failure) || failure.quote_size() == 0) return print_err(failure_line(failure));
  // The whole message, written from its pieces: the quoted text may be a whole recipe line.
  print_err({program_name(), ": ", failure.before(), failure.quoted(), failure.after()});
}

int finish_output(int status) {
  const int error = flush_standard_output();
  if (error == 0) return status;
  print_err(std::string(program_name()) +
            ": error writing standard output: " + std::strerror(error));
  std::fflush(stderr);
  return status == exit_status::success ? exit_status::io_error : status;
}

void exit_run(int status) { std::exit(finish_output(status)); }

int run_main(const std::function<int()>& body) {
  const std::string program(program_name());
  try {
    return finish_output(body());
  } catch (const Failure& failure) {
    print_failure(failure);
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
