// `vok check`: its command line; the work is in src/check/.

#include "check/check.h"
#include "check/report_json.h"
#include "cli/vok_command.h"
#include "common/build_options.h"

namespace vok {
namespace {

// Declares the command line of `vok check` as constant tables and turns the arguments read against
// them into a CheckOptions. run_command in vok_main.cpp calls prepare_check once the arguments are
// read without error, then runs the work it returns, which calls check_command. The option names
// in prepare_check must match the long names in check_options, since a name missing from the table
// reads as not given.
constexpr std::pair<std::string_view, std::string_view> check_arguments[] = {
    {"RECIPE", "the recipe to check ('-': standard input)"},
    {"DISK1 ... DISK8",
     "the eight disk images, disk 1 first; fewer when the others are found with --disks or "
     "read by no record; without any (and without --disks) the recipe alone is checked"},
};

constexpr OptionSyntax check_options[] = {
    {0, "image", "FILE", "a file name",
     "also compare FILE with the image the recipe builds; without the disks, with the "
     "recipe's ROM_SHA256 and the image size its notes give"},
    {0, "json", "", "", "print the report as one JSON document on standard output"},
    {'q', "quiet", "", "", "print only problems"},
    {'W', "werror", "", "", "treat warnings as failures"},
    disks_option,
    no_cache_option,
    jobs_option,
};

constexpr std::string_view check_examples[] = {
    "vok check game.vok",
    "vok check --json game.vok d{1..8}.dsk > report.json",
    "vok check game.vok --disks ~/disks --image game.rom",
};

constexpr CommandSyntax check_syntax{
    "check",
    "verify a recipe, its disks and its image without writing anything",
    "vok check [OPTIONS] RECIPE [DISK1 ... DISK8]",
    check_arguments,
    check_options,
    "Disks left out of the command line that records read are looked for under the --disks "
    "places by the recipe's digests, as vok apply does. "
    "Status 0: every check passes; 1: a digest or the image file does not match (or warnings "
    "with -W); 2: a usage error; 65, 66, 71: as apply-vok for a recipe or input it cannot "
    "use, and 65 for a recipe vok make wrote that was cut off.",
    check_examples,
};

std::function<int()> prepare_check(const ParsedArguments& parsed) {
  const std::vector<std::string>& files = parsed.positionals;
  // The recipe is required, so files[0] and files.begin() + 1 below are valid once this check has
  // passed.
  if (files.empty() || files.size() > 1 + disk_count) {
    throw count_error("a recipe and up to 8 disks", files.size());
  }
  CheckOptions options;
  options.search = disk_search_options(parsed);
  options.jobs = jobs_of(parsed);
  const std::optional<std::string> image = parsed.value("image");
  // The image joins the names tested for '-', because it is an input too: `vok check --image - -`
  // would read standard input twice and is refused.
  std::vector<std::string> inputs = files;
  if (image) inputs.push_back(*image);
  check_standard_input(inputs);
  options.recipe_path = files[0];
  // Empty when the recipe stands alone, otherwise the disks in command-line order, disk 1 first.
  options.disk_paths.assign(files.begin() + 1, files.end());
  options.image_path = image;
  options.json = parsed.given("json");
  options.quiet = parsed.given("quiet");
  options.werror = parsed.given("werror");
  // The work owns its copy of the options, as the local is gone by the time it runs.
  return [options] { return check_command(options); };
}

// A usage error under --json: the command's document, with the error's message.
std::string check_usage_document(const std::string& message) { return usage_error_json(message); }

}  // namespace

// Giving check_usage_document makes a usage error under --json a document on standard output.
VokCommand check_subcommand() { return {&check_syntax, prepare_check, check_usage_document}; }

}  // namespace vok
