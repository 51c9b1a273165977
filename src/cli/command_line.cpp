// The command line, declared once with CLI11. CLI11 is slow to compile, so it stays in this
// one file. The glue below closes the gaps between its defaults and the tool's command line:
// help as usage-description-arguments-options, a help flag that works after positionals,
// flags that take no "=value" at all, an -o that never swallows another option, and usage
// errors that name an unknown option before anything else. The glue reads the options'
// names and values back from the declaration, so an option is declared in one place.

#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_options.h"
#include "common/failure.h"
#include "common/format.h"
#include "platform/console.h"
#include "platform/exit.h"

namespace vok {
namespace {

constexpr const char* description = "Apply VOK to rebuild ROM from 8 patched DSKs (RLE-aware)";

// The help shows the usage summary first, then the description, the positional arguments
// and the options.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::ostringstream out;
    out << make_usage(app, name) << "\n"
        << make_description(app) << make_positionals(app) << make_groups(app, mode)
        << make_footer(app);
    return out.str();
  }
};

// The lines of `text`, each without its line break; a final line break ends the last one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string program_name(int argc, const char* const* argv) {
  if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0') return "apply-vok";
  const std::string_view name = base_name(argv[0]);
  return name.empty() ? "apply-vok" : std::string(name);
}

struct Declared {
  std::string vok_path;
  std::vector<std::string> disk_paths;
  std::string out_rom{default_out_rom};
  bool verbose = false;
  bool strict = false;
  bool delete_on_mismatch = false;
};

// Declares the command line; returns the help option. Everything else about the options
// (their names, which take a value, how many disks) is read back from this declaration.
const CLI::Option* declare(CLI::App& app, Declared& values) {
  app.set_help_flag();
  // Triggered while parsing, so that help wins over missing arguments given before it.
  CLI::Option* help = app.add_flag_callback(
      "-h,--help", [] { throw CLI::CallForHelp(); }, "Print this help message and exit");
  help->trigger_on_parse();
  app.add_option("vok", values.vok_path, "build.vok")->required();
  app.add_option("disks", values.disk_paths, "disk1.dsk ... disk8.dsk")
      ->required()
      ->expected(disk_count);
  app.add_option("-o,--out", values.out_rom, "output ROM file")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_flag("-v,--verbose", values.verbose, "print each record applied");
  app.add_flag("--strict", values.strict, "treat any SHA mismatch as an error exit");
  app.add_flag("--delete-on-mismatch", values.delete_on_mismatch,
               "delete output if ROM SHA mismatches");
  return help;
}

// One name of a declared option, "--out" or "-o", as the declaration gives it.
struct OptionName {
  std::string name;
  bool takes_value = false;
  bool help = false;
};

std::vector<OptionName> option_names(const CLI::App& app, const CLI::Option* help) {
  std::vector<OptionName> names;
  for (const CLI::Option* option : app.get_options()) {
    const bool takes_value = option->get_expected_max() > 0;
    for (const std::string& name : option->get_lnames()) {
      names.push_back({"--" + name, takes_value, option == help});
    }
    for (const std::string& name : option->get_snames()) {
      names.push_back({"-" + name, takes_value, option == help});
    }
  }
  return names;
}

const OptionName* find_name(std::span<const OptionName> names, std::string_view name) {
  for (const OptionName& option : names) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// What CLI11 is lenient or unhelpful about, checked before it runs, the way it will read
// the arguments: options up to "--", each value of an option skipped. A help request wins
// over every usage error; an unknown option wins over the other errors, so that a typo is
// not hidden behind its consequences; a wrong count of positional arguments comes last.
class ArgumentCheck {
 public:
  ArgumentCheck(std::span<const OptionName> names, int disks) : names_(names), disks_(disks) {}

  void check(const std::vector<std::string>& args);
  bool help() const { return help_; }
  // The first usage error, or empty.
  std::string error() const;

 private:
  // Checks the option `arg`; true when its value is the next argument.
  bool check_option(std::string_view arg, std::string_view next, bool has_next);
  bool check_long(std::string_view arg);
  bool check_short_cluster(std::string_view arg);
  void check_value(std::string_view option, std::string_view next, bool has_next);
  void note(std::string& slot, std::string error) {
    if (slot.empty()) slot = std::move(error);
  }

  std::span<const OptionName> names_;
  int disks_;
  bool help_ = false;
  int positionals_ = 0;
  std::string unknown_;  // the first unknown option
  std::string misuse_;   // the first misused option
};

// An option, not a path: "--" and anything after it, or "-" and a declared short name. A
// file name such as "-x.rom" is no option.
bool looks_like_option(std::string_view arg, std::span<const OptionName> names) {
  if (arg.starts_with("--")) return true;
  return arg.size() >= 2 && arg[0] == '-' && find_name(names, arg.substr(0, 2)) != nullptr;
}

void ArgumentCheck::check(const std::vector<std::string>& args) {
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      ++positionals_;
    } else if (arg == "--") {
      options_end = true;
    } else {
      const bool has_next = i + 1 < args.size();
      if (check_option(arg, has_next ? std::string_view(args[i + 1]) : "", has_next)) ++i;
    }
  }
}

bool ArgumentCheck::check_option(std::string_view arg, std::string_view next, bool has_next) {
  const bool takes_next = arg.starts_with("--") ? check_long(arg) : check_short_cluster(arg);
  if (takes_next) check_value(arg, next, has_next);
  return takes_next && has_next;
}

bool ArgumentCheck::check_long(std::string_view arg) {
  const std::size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  const OptionName* option = find_name(names_, name);
  if (option == nullptr) {
    note(unknown_, "unknown option '" + std::string(name) + "'");
    return false;
  }
  if (equals != std::string_view::npos && !option->takes_value) {
    note(misuse_, "option '" + std::string(name) + "' is a flag and takes no value, got '" +
                      std::string(arg) + "'");
    return false;
  }
  help_ = help_ || option->help;
  return equals == std::string_view::npos && option->takes_value;
}

// -v, -vh, -vo FILE, -oFILE: flags, then at most one option that takes the rest of the
// argument or, when nothing is left, the next argument as its value.
bool ArgumentCheck::check_short_cluster(std::string_view arg) {
  for (std::size_t at = 1; at < arg.size(); ++at) {
    const std::string name = std::string("-") + arg[at];
    const OptionName* option = find_name(names_, name);
    if (option == nullptr) {
      note(unknown_, "unknown option '" + name + "'" +
                         (arg.size() > 2 ? " in '" + std::string(arg) + "'" : ""));
      return false;
    }
    if (option->takes_value) return at + 1 == arg.size();
    if (at + 1 < arg.size() && arg[at + 1] == '=') {
      note(misuse_,
           "option '" + name + "' is a flag and takes no value, got '" + std::string(arg) + "'");
      return false;
    }
    help_ = help_ || option->help;
  }
  return false;
}

void ArgumentCheck::check_value(std::string_view option, std::string_view next, bool has_next) {
  if (!has_next) {
    note(misuse_, "option '" + std::string(option) + "' requires a file name");
  } else if (looks_like_option(next, names_)) {
    note(misuse_, "option '" + std::string(option) + "' requires a file name, not the option '" +
                      std::string(next) + "'");
  }
}

std::string ArgumentCheck::error() const {
  if (!unknown_.empty()) return unknown_;
  if (!misuse_.empty()) return misuse_;
  if (positionals_ == 0) {
    return "expected a recipe and exactly " + std::to_string(disks_) + " disk images, got none";
  }
  if (positionals_ - 1 != disks_) {
    return "expected exactly " + std::to_string(disks_) + " disk images, got " +
           std::to_string(positionals_ - 1);
  }
  return {};
}

BuildOptions to_options(Declared&& values) {
  BuildOptions options;
  options.vok_path = std::move(values.vok_path);
  for (std::size_t i = 0; i < options.disk_paths.size(); ++i) {
    options.disk_paths[i] = std::move(values.disk_paths[i]);
  }
  options.out_rom = std::move(values.out_rom);
  options.verbose = values.verbose;
  options.strict = values.strict;
  options.delete_on_mismatch = values.delete_on_mismatch;
  return options;
}

}  // namespace

BuildOptions parse_command_line(int argc, const char* const* argv) {
  const std::string name = program_name(argc, argv);
  CLI::App app(description, name);
  const auto formatter = std::make_shared<HelpFormatter>();
  app.formatter(formatter);
  Declared values;
  const CLI::Option* help = declare(app, values);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const std::vector<OptionName> names = option_names(app, help);
    ArgumentCheck check(names, app.get_option("disks")->get_expected_max());
    check.check(args);
    if (check.help()) throw CLI::CallForHelp();
    if (const std::string error = check.error(); !error.empty()) {
      throw CLI::ArgumentMismatch(error);
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 pops from the back
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    exit_run(exit_status::success);
  } catch (const CLI::ParseError& error) {
    // Through the console, so that on a terminal an argument's control characters (a file
    // named "--\e]0;...") are shown escaped rather than obeyed.
    const std::string usage = formatter->make_usage(&app, name);
    for (const std::string_view line : split_lines(usage)) print_err(line);
    print_err(name + ": error: " + error.what() + "; try '" + name + " --help'");
    exit_run(exit_status::usage_or_disk_mismatch);
  }
  return to_options(std::move(values));
}

}  // namespace vok
