#include <CLI/CLI.hpp>

#include "cli/vok_command.h"
#include "common/failure.h"

namespace vok {

VokCommand declare_make_command(CLI::App& vok) {
  CLI::App* app = vok.add_subcommand("make", "Write the smallest recipe that rebuilds an image");
  return {app, [] { return exit_status::software; }};
}

}  // namespace vok
