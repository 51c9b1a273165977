#include <CLI/CLI.hpp>

#include "cli/vok_command.h"
#include "common/failure.h"

namespace vok {

VokCommand declare_check_command(CLI::App& vok) {
  CLI::App* app = vok.add_subcommand("check", "Verify disks, recipe and image without writing");
  return {app, [] { return exit_status::software; }};
}

}  // namespace vok
