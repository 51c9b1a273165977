// The `vok` program: the companion of apply-vok, with one subcommand per job, in the manner
// of git and cargo. Each subcommand declares its command line as a table
// (vok_make_command.cpp, vok_check_command.cpp); this file picks the subcommand, prints the
// help and the usage errors, and hands the work to run_main, which catches what fails.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/vok_command.h"
#include "common/parallel.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/fatal_signals.h"

namespace vok {
namespace {

// Picks the subcommand named by the first argument and carries it to an exit status. vok_main
// answers the program's own requests (help, version, a missing or unknown command) and passes the
// rest to run_command, which reads the arguments, lets the subcommand prepare its work and runs
// that work inside run_main. Usage errors travel as UsageError, returned by the reader or thrown
// by prepare, and end as a line on standard error or as a JSON document. The checks that
// subcommands share are defined here as well.
constexpr std::string_view top_examples[] = {
    "vok make -o game.vok game.rom d{1..8}.dsk",
    "vok apply -o game.rom game.vok d{1..8}.dsk",
    "vok check game.vok d{1..8}.dsk --image game.rom",
};

std::string program_help(std::span<const VokCommand> commands) {
  std::string out = fill_text(
      "vok: make, apply and check VOK recipes, the recipes from which apply-vok rebuilds an "
      "image out of eight disks",
      2, 0);
  out += "\nUsage: vok COMMAND [OPTIONS] ARGUMENTS...\n       vok help COMMAND\n\nCommands:\n";
  for (const VokCommand& command : commands) {
    std::string line = "  " + std::string(command.syntax->name);
    // Names are padded to column 10 with their indent of 2, so 7 letters leave one space before
    // the summary; beyond 8 letters resize would cut the name.
    line.resize(10, ' ');
    out += line + fill_text(command.syntax->summary, 10, 10);
  }
  out +=
      "\nOptions:\n  -h, --help  print this help and exit\n"
      "  --version   print the version and exit\n\n"
      "'vok COMMAND --help' or 'vok help COMMAND' shows the help of a command.\n"
      "\nExamples:\n";
  for (const std::string_view example : top_examples) out += "  " + std::string(example) + "\n";
  return out;
}

// Prints "<who>: error: <what>; try '<who> --help'" (or the suggestion in place of the
// pointer to the help) and gives the usage status.
int usage_error(const std::string& who, const UsageError& error) {
  // Pushes out what standard output still buffers, so that it comes before the error line where
  // both streams go to the same place.
  std::fflush(stdout);
  const std::string advice = error.suggestion.empty() ? "try '" + who + " --help'"
                                                      : "did you mean '" + error.suggestion + "'?";
  print_err(who + ": error: " + error.message + "; " + advice);
  return finish_output(exit_status::usage_or_disk_mismatch);
}

int print_help(const std::string& help) {
  // Drops the final newline, which program_help and command_help both end with; a text without one
  // would lose its last character.
  print_out_verbatim(help.substr(0, help.size() - 1));
  return finish_output(exit_status::success);
}

// The result points into `commands`, so it is valid only as long as that array.
const VokCommand* find_command(std::span<const VokCommand> commands, std::string_view name) {
  for (const VokCommand& command : commands) {
    if (command.syntax->name == name) return &command;
  }
  return nullptr;
}

UsageError unknown_command(std::span<const VokCommand> commands, const std::string& name) {
  // "help" is no entry of the table but can be mistyped too: `vok hlep` is one swap away and gets
  // it as the suggestion.
  std::vector<std::string_view> names{"help"};
  for (const VokCommand& command : commands) names.push_back(command.syntax->name);
  return {"'" + name + "' is not a vok command", nearest_name(name, names)};
}

int run_command(const VokCommand& command, std::span<const std::string> args) {
  const ReadArguments read = read_arguments(*command.syntax, args);
  // Tested before the error, so `vok apply --bogus --help` prints the help and succeeds.
  if (read.parsed.help) return print_help(command_help(*command.syntax));
  std::optional<UsageError> error = read.error;
  std::function<int()> work;
  // prepare sees only arguments that were read without error, so it need not expect an option that
  // lacks its value.
  if (!error) {
    try {
      work = command.prepare(read.parsed);
    } catch (const UsageError& thrown) {
      error = thrown;
    }
  }
  if (!error) return run_main(work);
  // Needs both a subcommand that has a document and a --json that was read: `vok check --json`
  // without names prints the document, `vok check` alone the plain line.
  if (!command.usage_document || !read.parsed.given("json")) {
    return usage_error("vok " + std::string(command.syntax->name), *error);
  }
  // The document takes a single text, so the suggestion is joined to the message; the pointer to
  // --help is left out.
  std::string message = error->message;
  if (!error->suggestion.empty()) message += "; did you mean '" + error->suggestion + "'?";
  print_out_verbatim(command.usage_document(message));
  return finish_output(exit_status::usage_or_disk_mismatch);
}

int vok_main(std::span<const std::string> args) {
  // This order is also the order of the commands in the help. Pointers from find_command refer to
  // this array, which lives until vok_main returns.
  const VokCommand commands[] = {make_subcommand(), apply_subcommand(), check_subcommand()};
  if (args.empty()) {
    return usage_error("vok", {"a command is required: make, apply or check", ""});
  }
  const std::string& first = args[0];
  if (first == "-h" || first == "--help") return print_help(program_help(commands));
  if (first == "--version") {
    print_out(std::string("vok ") + vok_version);
    return finish_output(exit_status::success);
  }
  if (first == "help") {
    // "vok help help" asks how to ask: the program's help says it.
    if (args.size() == 1 || (args.size() == 2 && args[1] == "help")) {
      return print_help(program_help(commands));
    }
    // args[1] exists here, as a lone "help" was answered above. An unknown name is reported before
    // a surplus one: `vok help foo make` complains about foo.
    const VokCommand* command = find_command(commands, args[1]);
    if (command == nullptr) return usage_error("vok", unknown_command(commands, args[1]));
    if (args.size() > 2) {
      return usage_error(
          "vok", {"'vok help' takes one command, got " + std::to_string(args.size() - 1), ""});
    }
    return print_help(command_help(*command->syntax));
  }
  // Comes before the lookup of the command, so that `vok -q apply` is told where options go
  // instead of that '-q' is not a command.
  if (first.starts_with("-")) {
    return usage_error("vok",
                       {"unknown option '" + first + "' (options go after the command)", ""});
  }
  const VokCommand* command = find_command(commands, first);
  if (command == nullptr) return usage_error("vok", unknown_command(commands, first));
  return run_command(*command, args.subspan(1));
}

}  // namespace

void check_standard_input(std::span<const std::string> arguments) {
  int dashes = 0;
  for (const std::string& argument : arguments) dashes += argument == "-" ? 1 : 0;
  if (dashes > 1) {
    throw UsageError{"'-' (standard input) stands " + std::to_string(dashes) +
                         " times; it can be read only once",
                     ""};
  }
}

int jobs_of(const ParsedArguments& parsed) {
  constexpr int max_jobs = 1024;
  const std::optional<std::string> value = parsed.value("jobs");
  if (!value) return 0;
  int jobs = 0;
  // from_chars skips no spaces and takes no plus sign. "4x" stops before the end of the text, an
  // empty value or one too big for int sets `error`, and "-1" parses but fails the range test.
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), jobs);
  if (error != std::errc() || end != value->data() + value->size() || jobs < 0 || jobs > max_jobs) {
    throw UsageError{"option '--jobs' takes a number from 0 (all cores) to " +
                         std::to_string(max_jobs) + ", got '" + *value + "'",
                     ""};
  }
  // More threads than cores only wait on each other.
  return jobs == 0 ? 0 : std::min(jobs, available_cores());
}

UsageError count_error(std::string_view expected, std::size_t given) {
  return {"expected " + std::string(expected) + ", got " +
              (given == 0 ? std::string("none")
                          : std::to_string(given) + (given == 1 ? " file name" : " file names")),
          ""};
}

}  // namespace vok

int main(int argc, char** argv) {
  vok::set_program_name("vok");
  vok::set_failure_form(vok::FailureForm::compiler);
  vok::guard_standard_streams();
  vok::ignore_file_size_signal();  // past ulimit -f a write fails (74) with its reason
  // Leaves out the program's name. With an argc of 0 the range is empty instead of starting past
  // its end, and vok_main reports that a command is required.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vok::vok_main(args);
}
