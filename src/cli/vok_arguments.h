// The command line of one `vok` subcommand: its options as a table, the arguments read against
// it, its help printed from it and its usage errors in plain words.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// The command line of one `vok` subcommand: its options declared as a table, the arguments
// read against it, and its help printed from it. Every usage error is a UsageError in plain
// words, which vok's main prints as "vok <command>: error: <what>; try 'vok <command>
// --help'" with status 2.

// One option. A flag takes no value; an option with a `value_name` takes exactly one, given
// as "--out FILE", "--out=FILE", "-o FILE" or "-oFILE".
struct OptionSyntax {
  char short_name = 0;          // 'o', or 0 when the option has no short name
  std::string_view long_name;   // "out", without the dashes
  std::string_view value_name;  // "FILE", or empty for a flag
  std::string_view value_kind;  // how the help and errors name the value: "a file name"
  std::string_view help;        // what it does, lower case, no final period
  bool repeatable = false;      // an option with a value that may be given more than once
};

// One subcommand: its name, what it does in a line, how it is called, its arguments and
// options, and the examples that end its help.
struct CommandSyntax {
  std::string_view name;     // "make"
  std::string_view summary;  // "write the smallest recipe that rebuilds an image"
  std::string_view usage;    // "vok make [OPTIONS] IMAGE DISK1 ... DISK8"
  std::span<const std::pair<std::string_view, std::string_view>> arguments;  // name, help
  std::span<const OptionSyntax> options;
  std::string_view notes;  // a paragraph after the options, or empty
  std::span<const std::string_view> examples;
};

// A usage error: `message` says what is wrong, in plain words. `suggestion` is a close
// match of a mistyped name ("--json"), when there is one.
struct UsageError {
  std::string message;
  std::string suggestion;
};

// The arguments of one subcommand, as read.
struct ParsedArguments {
  bool help = false;                     // -h or --help (wins over every usage error)
  std::vector<std::string> positionals;  // in order; "-" is one of them
  // Each option given, with its value ("" for a flag), in command-line order.
  std::vector<std::pair<const OptionSyntax*, std::string>> options;

  bool given(std::string_view long_name) const;
  // The value of an option that takes one, when given.
  std::optional<std::string> value(std::string_view long_name) const;
  // Every value of a repeatable option, in command-line order.
  std::vector<std::string> values(std::string_view long_name) const;
};

// The arguments as read, and the first usage error among them.
struct ReadArguments {
  // Everything read, also when there is an error: every argument is read, so that what a
  // misused command line asks for (help, a report for scripts) is still known. A flag given
  // a value ("--json=yes") is not taken as given.
  ParsedArguments parsed;
  // An unknown option, a flag given a value, an option without its value (or followed by
  // another option in its place), an option that takes a value given twice (unless it is
  // repeatable): the first unknown option, else the first other misuse. Help wins over it:
  // see parsed.help.
  std::optional<UsageError> error;
};

// Reads `args` (what follows the subcommand's name) against `command`: options until "--",
// flags clustered ("-qW"), values as OptionSyntax says. Positional arguments are not
// counted here: the subcommand knows how many it takes.
ReadArguments read_arguments(const CommandSyntax& command, std::span<const std::string> args);

// The help of `command`, lines of at most 80 columns, ending with its examples.
std::string command_help(const CommandSyntax& command);

// The entry of `candidates` nearest to `typed` when it is close enough to be a likely typo
// (at most two edits, and fewer than half of the word), else empty.
std::string nearest_name(std::string_view typed, std::span<const std::string_view> candidates);

// `text` as paragraphs filled to `width` columns, each line after `indent` spaces; the first
// line starts at column `first_column` (the caller has written that much already).
std::string fill_text(std::string_view text, std::size_t indent, std::size_t first_column,
                      std::size_t width = 80);

}  // namespace vok
