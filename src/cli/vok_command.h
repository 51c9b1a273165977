// One `vok` subcommand as its table and the work it prepares, with vok's version and the usage
// checks every subcommand shares.

#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cli/vok_arguments.h"
#include "search/disk_search.h"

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
  // For a subcommand whose report scripts read: the document that stands on standard output
  // for a usage error, given its message, when the arguments (as far as they could be read)
  // ask for that report with --json (an option, before any "--"); not set for the others.
  // With a document, standard error gets nothing, as for any other end of that report.
  std::function<std::string(const std::string& message)> usage_document;
};

VokCommand make_subcommand();
VokCommand check_subcommand();
VokCommand apply_subcommand();

// The options of a command that finds disks by their digests (vok apply, vok check):
// --disks PATH, repeatable, and --no-cache.
inline constexpr OptionSyntax disks_option{
    0,
    "disks",
    "PATH",
    "a file or folder name",
    "look for the disks that the command line leaves out and the recipe reads among the "
    "files of PATH, a file or a folder searched to every depth, by the recipe's DISK_SHA256; "
    "may be given more than once",
    true};
inline constexpr OptionSyntax no_cache_option{
    0, "no-cache", "", "",
    "neither read nor write the cache of digests that --disks keeps in $XDG_CACHE_HOME/vok "
    "(default ~/.cache/vok)"};
// What they ask for. Throws UsageError for an empty --disks.
DiskSearchOptions disk_search_options(const ParsedArguments& parsed);

// -j N, --jobs N, for every command that shares its work out on the cores.
inline constexpr OptionSyntax jobs_option{
    'j', "jobs", "N", "a number",
    "threads to use, 1 to 1024, at most the available cores; 0, the default, is all of them; "
    "the outcome never depends on it"};
// The threads that -j asks for: its value, at most the available cores, 0 for all of them
// (also when not given). Throws UsageError for a value that is no number from 0 to 1024.
int jobs_of(const ParsedArguments& parsed);

// Throws UsageError when more than one of `arguments` is "-": standard input is read once.
void check_standard_input(std::span<const std::string> arguments);

// "expected <expected>, got <n> file names" (or "got none").
UsageError count_error(std::string_view expected, std::size_t given);

}  // namespace vok
