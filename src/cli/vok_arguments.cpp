// Reading a subcommand's arguments against its table of options, and printing its help from
// the same table, so that an option is declared in one place. The words of every usage error
// are written here, in the tool's voice, rather than taken from a parser library.

#include "cli/vok_arguments.h"

#include <algorithm>

namespace vok {
namespace {

// Reads a subcommand's arguments against its option table in one pass from left to right, and
// renders the help from the same table. ArgumentReader gathers positionals and options in a
// ParsedArguments and keeps misuses aside instead of throwing, so that a --help or --json further
// on is still seen. The index `i` is passed by reference, which lets an option that takes the next
// argument move the loop of read() past it. The options read point into the command's table, so
// the table must outlive them.
constexpr std::size_t help_column = 24;  // where the help of an option or argument starts

std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += text;
  out += '\'';
  return out;
}

// Prefers the long form whatever was typed: `-o a -o b` is reported as '--out' given twice.
std::string display_name(const OptionSyntax& option) {
  return option.long_name.empty() ? std::string("-") + option.short_name
                                  : "--" + std::string(option.long_name);
}

// Serves a single read: read() moves the results out of the members. It borrows the command and
// the arguments, which must stay alive until then.
class ArgumentReader {
 public:
  ArgumentReader(const CommandSyntax& command, std::span<const std::string> args)
      : command_(command), args_(args) {}

  ReadArguments read();

 private:
  void read_long(std::string_view arg, std::size_t& i);
  void read_short_cluster(std::string_view arg, std::size_t& i);
  // The value of `option`, the argument after index `i`; advances `i` past it.
  std::string next_value(const OptionSyntax& option, std::string_view spelled, std::size_t& i);
  void add(const OptionSyntax& option, std::string value);
  const OptionSyntax* find_long(std::string_view name) const;
  const OptionSyntax* find_short(char name) const;
  bool is_option(std::string_view arg) const;
  void unknown(std::string_view name, std::string_view in);
  // Keeps the first misuse and drops later ones, which are often its consequences.
  void note(UsageError error) {
    if (!error_) error_ = std::move(error);
  }

  const CommandSyntax& command_;
  std::span<const std::string> args_;
  ParsedArguments parsed_;
  // The first unknown option and the first other misuse: an unknown option is named first,
  // so that a typo is not hidden behind its consequences; help wins over both.
  std::optional<UsageError> unknown_;
  std::optional<UsageError> error_;
};

ReadArguments ArgumentReader::read() {
  bool options_end = false;
  for (std::size_t i = 0; i < args_.size(); ++i) {
    const std::string_view arg = args_[i];
    // An empty argument and a lone "-" are shorter than two characters and count as positionals.
    // After "--" so does everything else, a second "--" included.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      parsed_.positionals.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg.starts_with("--")) {
      read_long(arg, i);
    } else {
      read_short_cluster(arg, i);
    }
  }
  // In `-o --bogus` the missing value is noted first, then --bogus is read as an option of its own
  // and found unknown; the unknown option is the one returned.
  return {std::move(parsed_), unknown_ ? std::move(unknown_) : std::move(error_)};
}

void ArgumentReader::read_long(std::string_view arg, std::size_t& i) {
  const std::size_t equals = arg.find('=');
  // Splits at the first '=': "--out=a=b" has it at index 5, so the name is the 3 characters "out"
  // and the value is "a=b".
  const std::string_view name =
      arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
  // Matched ahead of the table, so no command has to declare it.
  if (name == "help") {
    parsed_.help = true;
    return;
  }
  const OptionSyntax* option = find_long(name);
  // Names must match in full: "--ou" is unknown, though nearest_name then offers "--out". The part
  // after '=' is left out of the message.
  if (option == nullptr) return unknown(arg.substr(0, equals), "");
  if (option->value_name.empty()) {
    if (equals != std::string_view::npos) {
      return note(
          {"option " + quoted(display_name(*option)) + " takes no value, got " + quoted(arg), ""});
    }
    add(*option, "");
  } else if (equals != std::string_view::npos) {
    add(*option, std::string(arg.substr(equals + 1)));
  } else {
    add(*option, next_value(*option, arg, i));
  }
}

// -q, -qW, -qo FILE, -oFILE: flags, then at most one option that takes the rest of the
// argument or, when nothing is left, the next argument as its value.
void ArgumentReader::read_short_cluster(std::string_view arg, std::size_t& i) {
  for (std::size_t at = 1; at < arg.size(); ++at) {
    // Goes on with the cluster after 'h'. A table entry with the short name 'h' would never be
    // reached here.
    if (arg[at] == 'h') {
      parsed_.help = true;
      continue;
    }
    const OptionSyntax* option = find_short(arg[at]);
    // Ends the cluster: in "-qxv" with no option 'x', q is recorded, x is reported "in '-qxv'",
    // and v is not looked at.
    if (option == nullptr) return unknown(std::string("-") + arg[at], arg.size() > 2 ? arg : "");
    if (option->value_name.empty()) {
      add(*option, "");
    } else if (at + 1 < arg.size()) {
      // The rest is taken as it stands, also when its letters are options: "-ov" gives -o the
      // value "v", and "-o=x" gives it "=x".
      add(*option, std::string(arg.substr(at + 1)));
      return;
    } else {
      add(*option, next_value(*option, std::string("-") + arg[at], i));
    }
  }
}

std::string ArgumentReader::next_value(const OptionSyntax& option, std::string_view spelled,
                                       std::size_t& i) {
  const std::string what = "option " + quoted(spelled) + " needs " + std::string(option.value_kind);
  if (i + 1 >= args_.size()) {
    note({what, ""});
    return "";
  }
  const std::string_view next = args_[++i];
  // A declared option or "--" is not swallowed as a value, while "-" is accepted, as `-o -` needs.
  // On an error the caller still records the option, with an empty value.
  if (is_option(next)) {
    note({what + ", not the option " + quoted(next), ""});
    --i;  // the option is read as one
    return "";
  }
  return std::string(next);
}

void ArgumentReader::add(const OptionSyntax& option, std::string value) {
  // Flags may be repeated freely, as in `-q -q`. A second value is noted as a misuse but recorded
  // all the same.
  if (!option.value_name.empty() && !option.repeatable && parsed_.given(option.long_name)) {
    note({"option " + quoted(display_name(option)) + " is given twice", ""});
  }
  parsed_.options.emplace_back(&option, std::move(value));
}

const OptionSyntax* ArgumentReader::find_long(std::string_view name) const {
  for (const OptionSyntax& option : command_.options) {
    if (option.long_name == name) return &option;
  }
  return nullptr;
}

const OptionSyntax* ArgumentReader::find_short(char name) const {
  for (const OptionSyntax& option : command_.options) {
    // 0 marks an option without a short name, so it must never count as a match.
    if (option.short_name != 0 && option.short_name == name) return &option;
  }
  return nullptr;
}

// "--anything", or "-" and a declared short name; "-" alone and a file name such as "-x.rom"
// are no options.
bool ArgumentReader::is_option(std::string_view arg) const {
  if (arg.starts_with("--")) return true;
  return arg.size() >= 2 && arg[0] == '-' && (arg[1] == 'h' || find_short(arg[1]) != nullptr);
}

void ArgumentReader::unknown(std::string_view name, std::string_view in) {
  if (unknown_) return;
  std::vector<std::string> spelled{"--help"};
  for (const OptionSyntax& option : command_.options) {
    if (!option.long_name.empty()) spelled.push_back("--" + std::string(option.long_name));
  }
  // Views into `spelled`, taken only once it is complete: a later push_back could move the strings
  // and leave the views dangling.
  const std::vector<std::string_view> names(spelled.begin(), spelled.end());
  // Only long names get a suggestion; a single mistyped letter says too little about which option
  // was meant.
  unknown_ = UsageError{"unknown option " + quoted(name) + (in.empty() ? "" : " in " + quoted(in)),
                        name.starts_with("--") ? nearest_name(name, names) : ""};
}

// The edit distance of a and b, transpositions of neighbours counting one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b. The first
  // column and row count pure deletions and insertions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The last two characters are swapped: "--josn" is 1 away from "--json", where two
      // substitutions would make it 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

void append_entry(std::string& out, std::string_view name, std::string_view help) {
  std::string line = "  " + std::string(name);
  // Keeps at least two spaces before the help. A name of 20 characters still fits, with its indent
  // of 2 and the gap making 24; a longer one gets a line of its own and the help starts on the
  // next.
  if (line.size() + 2 > help_column) {
    out += line + "\n";
    line.clear();
  }
  line.resize(help_column, ' ');
  out += line + fill_text(help, help_column, help_column);
}

}  // namespace

bool ParsedArguments::given(std::string_view long_name) const {
  return std::any_of(options.begin(), options.end(), [long_name](const auto& option) {
    return option.first->long_name == long_name;
  });
}

// The last value wins, which matters only for a repeatable option, since a second value for
// another is a usage error.
std::optional<std::string> ParsedArguments::value(std::string_view long_name) const {
  std::optional<std::string> found;
  for (const auto& [option, value] : options) {
    if (option->long_name == long_name) found = value;
  }
  return found;
}

std::vector<std::string> ParsedArguments::values(std::string_view long_name) const {
  std::vector<std::string> found;
  for (const auto& [option, value] : options) {
    if (option->long_name == long_name) found.push_back(value);
  }
  return found;
}

ReadArguments read_arguments(const CommandSyntax& command, std::span<const std::string> args) {
  return ArgumentReader(command, args).read();
}

std::string nearest_name(std::string_view typed, std::span<const std::string_view> candidates) {
  std::string best;
  // One more than the two edits allowed, as the comparison below is strict; for the same reason
  // the earlier of two equally near candidates stays.
  std::size_t best_distance = 3;
  for (const std::string_view candidate : candidates) {
    const std::size_t distance = edit_distance(typed, candidate);
    // "aply" is 1 edit from "apply", and 2 < 5 accepts it; "mk" is 2 edits from "make", and 4 < 4
    // refuses it.
    if (distance < best_distance && distance * 2 < std::max(typed.size(), candidate.size())) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::string fill_text(std::string_view text, std::size_t indent, std::size_t first_column,
                      std::size_t width) {
  std::string out;
  std::size_t column = first_column;
  bool line_empty = true;
  for (std::size_t at = 0; at < text.size();) {
    // The last word has no space after it; the minimum ends it at the end of the text, and `at`
    // then passes the end and stops the loop.
    const std::size_t space = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, space - at);
    at = space + 1;
    if (word.empty()) continue;
    // With a width of 80 and 75 columns used, a word of 4 letters ends at column 80 and stays,
    // while one of 5 moves down. A word wider than the line is not split: it stands alone and runs
    // over.
    if (!line_empty && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
  out += '\n';
  return out;
}

std::string command_help(const CommandSyntax& command) {
  std::string out =
      fill_text("vok " + std::string(command.name) + ": " + std::string(command.summary), 2, 0);
  out += "\nUsage: " + std::string(command.usage) + "\n";
  if (!command.arguments.empty()) out += "\nArguments:\n";
  for (const auto& [name, help] : command.arguments) append_entry(out, name, help);
  out += "\nOptions:\n";
  for (const OptionSyntax& option : command.options) {
    // Builds "-o, --out FILE", or "--json" when there is no short name.
    std::string name = option.short_name != 0 ? std::string("-") + option.short_name : "";
    if (!option.long_name.empty()) {
      name += (name.empty() ? "--" : ", --") + std::string(option.long_name);
    }
    if (!option.value_name.empty()) {
      name += ' ';
      name += option.value_name;
    }
    append_entry(out, name, option.help);
  }
  append_entry(out, "-h, --help", "print this help and exit");
  if (!command.notes.empty()) out += "\n" + fill_text(command.notes, 0, 0);
  out += "\nExamples:\n";
  for (const std::string_view example : command.examples) out += "  " + std::string(example) + "\n";
  return out;
}

}  // namespace vok
