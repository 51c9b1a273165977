// apply-vok's main: the standard streams guarded, the command line read and the build run
// inside run_main, the one place failures are caught.

#include "build/run.h"
#include "cli/command_line.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/fatal_signals.h"

// Every end of the run, here or in exit_run, goes through finish_output, so that a report
// that could not be written fails the run; run_main is the one place where failures are
// caught, each ending the run with one line on standard error and the status of its kind.
int main(int argc, char** argv) {
  vok::guard_standard_streams();
  vok::ignore_file_size_signal();  // past ulimit -f a write fails (74) with its reason
  return vok::run_main([argc, argv] {
    const vok::BuildOptions options = vok::parse_command_line(argc, argv);
    vok::apply_vok(options.vok_path, options.disk_paths, options.out_rom, options.verbose,
                   options.strict, options.delete_on_mismatch);
    return vok::exit_status::success;
  });
}
