// The `vok` program: the companion of apply-vok, with one subcommand per job, in the manner
// of git and cargo. Each subcommand declares its own options (vok_make_command.cpp,
// vok_check_command.cpp); this file parses and dispatches, and run_main catches what fails.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/vok_command.h"
#include "common/console.h"
#include "common/exit.h"
#include "common/fatal_signals.h"

#ifndef VOK_VERSION
#define VOK_VERSION "0"
#endif

int main(int argc, char** argv) {
  vok::set_program_name("vok");
  vok::guard_standard_streams();
  vok::ignore_file_size_signal();  // past ulimit -f a write fails (74) with its reason
  CLI::App app("Make and check VOK recipes, the companion of apply-vok", "vok");
  app.set_version_flag("--version", std::string("vok ") + VOK_VERSION,
                       "Print the version and exit");
  app.require_subcommand(1);
  const vok::VokCommand commands[] = {vok::declare_make_command(app),
                                      vok::declare_check_command(app)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::fflush(stdout);
    // Help and version answer with 0; every usage error ends with status 2.
    return vok::finish_output(app.exit(error) == 0 ? vok::exit_status::success
                                                   : vok::exit_status::usage_or_disk_mismatch);
  }
  return vok::run_main([&commands] {
    for (const vok::VokCommand& command : commands) {
      if (command.app->parsed()) return command.run();
    }
    return vok::exit_status::software;  // require_subcommand(1) leaves no other way here
  });
}
