// The command line, declared with CLI11. CLI11 is slow to compile, so it stays in this one
// file. The glue below closes the gaps between its defaults and the tool's command line:
// help as usage-description-arguments-options, a help flag that works after positionals,
// flags that take no "=value" at all, and an -o that never swallows another option.

#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/failure.h"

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
    out << make_usage(app, name) << "\n" << make_description(app) << make_positionals(app)
        << make_groups(app, mode) << make_footer(app);
    return out.str();
  }
};

std::string program_name(int argc, const char* const* argv) {
  if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0') return "apply-vok";
  const std::string_view path = argv[0];
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.empty() ? "apply-vok" : std::string(name);
}

constexpr std::string_view flags_with_value_forms[] = {
    "--help=", "--verbose=", "--strict=", "--delete-on-mismatch=", "-h=", "-v="};

// A cluster of the short options, such as -v, -vh or -vo.
bool is_short_cluster(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' &&
         arg.find_first_not_of("hvo", 1) == std::string_view::npos;
}

// True when `arg` reads as an option: any long option, "--", or a short one (-h, -v, -o,
// alone or clustered). A file name such as "-x.rom" is no option.
bool looks_like_option(std::string_view arg) {
  if (arg.starts_with("--")) return true;
  return arg.size() >= 2 && arg[0] == '-' && (arg[1] == 'h' || arg[1] == 'v' || arg[1] == 'o');
}

// What the parser is lenient about, checked before it runs, the way it will read the
// arguments: options up to "--", with the value of -o skipped. A help request wins over
// every usage error, wherever it stands.
struct ArgumentCheck {
  bool help = false;
  std::string error;  // the first usage error, or empty
};

ArgumentCheck check_arguments(const std::vector<std::string>& args) {
  ArgumentCheck check;
  const auto note = [&check](std::string error) {
    if (check.error.empty()) check.error = std::move(error);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg == "--help" || (is_short_cluster(arg) && arg.find('h') != std::string::npos)) {
      check.help = true;
    }
    for (const std::string_view form : flags_with_value_forms) {
      if (arg.starts_with(form)) {
        note(std::string(form.substr(0, form.size() - 1)) + " is a flag and takes no value: " +
             arg);
      }
    }
    const bool takes_value = arg == "--out" || (is_short_cluster(arg) && arg.back() == 'o');
    if (takes_value && i + 1 < args.size()) {
      if (looks_like_option(args[i + 1])) {
        note(arg + " requires a file name, not the option " + args[i + 1]);
      }
      ++i;  // the value, whatever it holds
    }
  }
  return check;
}

struct Declared {
  std::string vok_path;
  std::vector<std::string> disk_paths;
  std::string out_rom = "reconstructed.rom";
  bool verbose = false;
  bool strict = false;
  bool delete_on_mismatch = false;
};

void declare(CLI::App& app, Declared& values) {
  app.set_help_flag();
  // Triggered while parsing, so that help wins over missing arguments given before it.
  app.add_flag_callback("-h,--help", [] { throw CLI::CallForHelp(); },
                        "Print this help message and exit")
      ->trigger_on_parse();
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
  declare(app, values);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const ArgumentCheck check = check_arguments(args);
    if (check.help) throw CLI::CallForHelp();
    if (!check.error.empty()) throw CLI::ArgumentMismatch(check.error);
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 pops from the back
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    exit_run(exit_status::success);
  } catch (const CLI::ParseError& error) {
    std::fflush(stdout);
    std::fputs(formatter->make_usage(&app, name).c_str(), stderr);
    std::fprintf(stderr, "%s: error: %s\n", name.c_str(), error.what());
    exit_run(exit_status::usage_or_disk_mismatch);
  }
  return to_options(std::move(values));
}

}  // namespace vok
