#include <exception>
#include <new>
#include <string>

#include "build/run.h"
#include "cli/command_line.h"
#include "common/console.h"
#include "common/exit.h"
#include "common/failure.h"

// The one place where failures are caught: each ends the run with one line on standard
// error and the status of its kind. Every end of the run, here or in exit_run, goes through
// finish_output, so that a report that could not be written fails the run.
int main(int argc, char** argv) {
  vok::guard_standard_streams();
  try {
    const vok::BuildOptions options = vok::parse_command_line(argc, argv);
    vok::apply_vok(options.vok_path, options.disk_paths, options.out_rom, options.verbose,
                   options.strict, options.delete_on_mismatch);
  } catch (const vok::Failure& failure) {
    vok::print_err("apply-vok: " + failure.message());
    return vok::finish_output(failure.status());
  } catch (const std::bad_alloc&) {
    vok::print_err("apply-vok: out of memory");
    return vok::finish_output(vok::exit_status::no_memory);
  } catch (const std::exception& error) {
    vok::print_err(std::string("apply-vok: internal error: ") + error.what());
    return vok::finish_output(vok::exit_status::software);
  }
  return vok::finish_output(vok::exit_status::success);
}
