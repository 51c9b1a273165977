// `vok apply`: its command line; the work is in src/apply/.

#include "apply/apply.h"
#include "apply/apply_report.h"
#include "cli/vok_command.h"
#include "common/build_options.h"

namespace vok {
namespace {

// Declares the command line of `vok apply` as constant tables and turns the arguments read against
// them into an ApplyOptions. apply_subcommand hands out the syntax, prepare_apply and the usage
// document. run_command in vok_main.cpp reads the arguments, calls prepare_apply when they were
// read without error, and then runs the work it returns. Table and code are tied by strings alone:
// a name such as "out" in prepare_apply must match a long_name in apply_options, or the option
// reads as not given.
constexpr std::pair<std::string_view, std::string_view> apply_arguments[] = {
    {"RECIPE", "the recipe to follow ('-': standard input)"},
    {"DISK1 ... DISK8",
     "the eight disk images, disk 1 first; fewer when the others are found with --disks or "
     "read by no record"},
};

constexpr std::string_view out_help =
    "write the image to FILE (default: reconstructed.rom; '-': standard output)";
// Ties the wording to the constant: a changed default_out_rom stops the build until the help text
// names it too.
static_assert(out_help.find(default_out_rom) != std::string_view::npos,
              "the help of -o names the default output");

constexpr OptionSyntax apply_options[] = {
    {'o', "out", "FILE", "a file name", out_help},
    {'f', "force", "", "", "replace FILE when it exists"},
    {0, "allow-mismatch", "", "",
     "build and keep the image even when a disk's or the image's digest does not match, "
     "with a warning; the image may then be wrong, and the status is still 1"},
    {0, "no-sync", "", "",
     "give the image its name without waiting for it to reach the disk (faster; a crash or a "
     "failing disk soon after may then cost both the old file and the new)"},
    {0, "json", "", "",
     "print the verdicts and the outcome as one JSON document on standard output, and "
     "nothing on standard error (not with '-o -')"},
    {'q', "quiet", "", "", "print failures only"},
    {'v', "verbose", "", "", "print each record applied, as apply-vok -v does"},
    disks_option,
    no_cache_option,
    jobs_option,
};

constexpr std::string_view apply_examples[] = {
    "vok apply -o game.rom game.vok d{1..8}.dsk",
    "vok apply -q -o - game.vok d{1..8}.dsk | gzip > game.rom.gz",
    "vok apply -f -o game.rom game.vok --disks ~/disks",
};

constexpr CommandSyntax apply_syntax{
    "apply",
    "rebuild an image from a recipe and eight disks, verified before it takes its name",
    "vok apply [OPTIONS] RECIPE [DISK1 ... DISK8]",
    apply_arguments,
    apply_options,
    "A disk whose digest does not match stops the run before anything is written. The image "
    "is written to a temporary file beside FILE and takes FILE's name only when its digest "
    "matches the recipe's ROM_SHA256 (or the recipe lists none) and it is on the disk, and "
    "only if FILE is still what it was at the start. Disks left out of the command line that "
    "records read are looked for under the --disks places by the recipe's digests; one not "
    "found is status 66, before anything is written. Status 0: built and verified; 1: a "
    "digest does not match, also when --allow-mismatch kept the image (or nothing to build); "
    "2: a usage error; 65, 66, 71, 73, 74: as apply-vok.",
    apply_examples,
};

std::function<int()> prepare_apply(const ParsedArguments& parsed) {
  const std::vector<std::string>& files = parsed.positionals;
  // Nine names pass, the recipe and eight disks; a tenth is reported as "got 10 file names".
  // files[0] and the writes to disk_paths below rely on this check having run first.
  if (files.empty() || files.size() > 1 + disk_count) {
    throw count_error("a recipe and up to 8 disks", files.size());
  }
  // Looks at the positional names alone: the '-' of '-o -' means standard output, so `vok apply -o
  // - -` passes.
  check_standard_input(files);
  ApplyOptions options;
  options.recipe_path = files[0];
  options.given_disks = files.size() - 1;
  // With a recipe and three disks, given_disks is 3 and files[1] to files[3] fill disk_paths[0] to
  // [2]; the later entries keep their defaults.
  for (std::size_t n = 0; n < options.given_disks; ++n) options.disk_paths[n] = files[n + 1];
  options.search = disk_search_options(parsed);
  options.jobs = jobs_of(parsed);
  // Without -o the default in ApplyOptions stays. An explicit empty name, as in `--out=`, replaces
  // it and is refused on the next line.
  if (const auto out = parsed.value("out")) options.out = *out;
  if (options.out.empty()) throw UsageError{"option '--out' needs a file name, got ''", ""};
  options.force = parsed.given("force");
  options.allow_mismatch = parsed.given("allow-mismatch");
  options.sync = !parsed.given("no-sync");
  options.quiet = parsed.given("quiet");
  options.verbose = parsed.given("verbose");
  options.json = parsed.given("json");
  // These checks need the final value of options.out, so they follow its assignment. Of several
  // clashes the first tested is the one reported.
  if (options.verbose && options.out == "-") {
    throw UsageError{"'-v' cannot be used with '-o -': the trace lines would go into the image",
                     ""};
  }
  if (options.json && options.out == "-") {
    throw UsageError{"'--json' cannot be used with '-o -': the image would go into the document",
                     ""};
  }
  if (options.json && options.verbose) {
    throw UsageError{
        "'--json' cannot be used with '-v': the trace lines would go into the "
        "document",
        ""};
  }
  // Captured by copy, since `options` is a local that is gone when run_main calls the work.
  return [options] { return apply_recipe(options); };
}

// A usage error under --json: the command's document, with the error's message.
std::string apply_usage_document(const std::string& message) {
  return apply_usage_error_json(message);
}

}  // namespace

VokCommand apply_subcommand() { return {&apply_syntax, prepare_apply, apply_usage_document}; }

}  // namespace vok
