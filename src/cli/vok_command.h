#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cli/vok_arguments.h"

// The version of `vok`: what `vok --version` prints and `vok make` writes into a recipe's
// header. The build sets it from the project's version.
#ifndef VOK_VERSION
#define VOK_VERSION "0"
#endif

namespace vok {

inline constexpr const char* vok_version = VOK_VERSION;

// One subcommand of the `vok` program: the table of its command line, and `prepare`, which
// checks what the table cannot (how many file names, the values of options) and gives back
// the work to run. `prepare` throws UsageError; the work returns the exit status and may
// throw Failure, which vok's main prints in the tool's voice.
struct VokCommand {
  const CommandSyntax* syntax = nullptr;
  std::function<std::function<int()>(const ParsedArguments&)> prepare;
  // For a subcommand whose report scripts read: the document that stands for a usage error
  // on standard output, when the arguments (as far as they could be read) ask for that
  // report; nothing otherwise, or when not set. With a document, standard error gets
  // nothing, as for any other end of that report.
  std::function<std::optional<std::string>(const ParsedArguments&, const UsageError&)>
      usage_document;
};

VokCommand make_subcommand();
VokCommand check_subcommand();
VokCommand apply_subcommand();

// Throws UsageError when more than one of `arguments` is "-": standard input is read once.
void check_standard_input(std::span<const std::string> arguments);

// "expected <expected>, got <n> file names" (or "got none").
UsageError count_error(std::string_view expected, std::size_t given);

}  // namespace vok
