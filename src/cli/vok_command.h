#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace vok {

// One subcommand of the `vok` program. `declare_*` adds the subcommand and its options to the
// program's parser; after a successful parse, `run` does the work and returns the exit
// status. `run` may throw Failure; `vok`'s main prints "vok: <message>" and exits with its
// status.
struct VokCommand {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

VokCommand declare_make_command(CLI::App& vok);
VokCommand declare_check_command(CLI::App& vok);

}  // namespace vok
