// `vok make`: its command line; the work is in src/make/.

#include <algorithm>
#include <charconv>
#include <new>

#include "cli/vok_command.h"
#include "common/build_options.h"
#include "common/container.h"
#include "common/exit_status.h"
#include "common/failure.h"
#include "common/parallel.h"
#include "make/make.h"
#include "make/make_json.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/input_path.h"

namespace vok {
namespace {

// Holds the `vok make` command line as constant tables and turns a parsed one into a run.
// prepare_make checks and converts the values first, throwing on a bad one, then returns a closure
// with its own copy of the options; the recipe is made only when that closure is called. Under
// --json the closure also reports failures as a document on standard output, and
// make_usage_document gives usage errors the same form. make_subcommand hands the syntax and both
// functions to the caller.
constexpr std::pair<std::string_view, std::string_view> make_arguments[] = {
    {"IMAGE", "the image the recipe must rebuild ('-': standard input)"},
    {"DISK1 ... DISK8", "the eight disk images, disk 1 first, in apply-vok's order"},
};

constexpr OptionSyntax make_options[] = {
    {'o', "out", "FILE", "a file name",
     "write the recipe to FILE (default, or '-': standard output); the file is replaced only "
     "once the whole recipe is written and read back"},
    {'f', "force", "", "", "replace FILE when it exists"},
    {0, "compress", "xz|zstd|gzip|none", "'xz', 'zstd', 'gzip' or 'none'",
     "write the recipe compressed (at the settings that make it smallest), or not; by "
     "default chosen by the ending of FILE: '.xz', '.zst', '.gz', else none"},
    {0, "no-digests", "", "", "leave out the DISK_SHA256 and ROM_SHA256 lines"},
    {0, "stats", "", "",
     "print a summary on standard error: records of each kind, bytes each kind places, "
     "literal bytes, recipe size, time per phase"},
    {0, "json", "", "",
     "print that summary as one JSON document on standard output (needs -o FILE), and "
     "failures in it too"},
    jobs_option,
    {0, "objective", "packed|raw", "'packed' or 'raw'",
     "what to make smallest: packed (the default), the recipe once compressed with xz or "
     "zstd, or raw, the recipe's text as it stands"},
    {'q', "quiet", "", "", "no progress line"},
};

constexpr std::string_view make_examples[] = {
    "vok make -o game.vok game.rom d{1..8}.dsk",
    "vok make --stats -o game.vok.xz game.rom d{1..8}.dsk",
    "gunzip -c game.rom.gz | vok make -o game.vok - d{1..8}.dsk",
};

constexpr CommandSyntax make_syntax{
    "make",
    "write the smallest recipe that rebuilds an image from eight disks",
    "vok make [OPTIONS] IMAGE DISK1 ... DISK8",
    make_arguments,
    make_options,
    "The recipe is read back and applied before it is written, so a recipe that would not "
    "rebuild the image is never written.",
    make_examples,
};

// 'none' is a known name and gives Container::none; an unknown one, such as 'gz' or 'XZ', comes
// back from container_named as nullopt and throws.
Container container_of_option(const std::string& value) {
  if (const auto container = container_named(value)) return *container;
  throw UsageError{"option '--compress' takes 'xz', 'zstd', 'gzip' or 'none', got '" + value + "'",
                   ""};
}

Objective objective_of(const std::string& value) {
  if (value == "packed") return Objective::packed;
  if (value == "raw") return Objective::raw;
  throw UsageError{"option '--objective' takes 'packed' or 'raw', got '" + value + "'", ""};
}

std::function<int()> prepare_make(const ParsedArguments& parsed) {
  const std::vector<std::string>& files = parsed.positionals;
  // Nine names are needed, 1 + disk_count. The indexing below relies on this check: files[0] is
  // the image and files[n + 1] disk n + 1, up to files[8].
  if (files.size() != 1 + disk_count) throw count_error("an image and 8 disks", files.size());
  check_standard_input(files);
  MakeOptions options;
  options.image_path = input_path(files[0]);
  for (std::size_t n = 0; n < disk_count; ++n) options.disk_paths[n] = input_path(files[n + 1]);
  if (const auto out = parsed.value("out")) options.out = *out;
  // --compress wins over the name's ending; standard output has none.
  if (const auto compress = parsed.value("compress")) {
    options.container = container_of_option(*compress);
  } else if (options.out != "-") {
    // The ending is matched in lower case: 'game.vok.zst' gives zstd, but 'game.vok.XZ' gives
    // none.
    options.container = container_by_ending(options.out);
  }
  options.jobs = jobs_of(parsed);
  if (const auto objective = parsed.value("objective"))
    options.objective = objective_of(*objective);
  options.digests = !parsed.given("no-digests");
  options.stats = parsed.given("stats");
  options.json = parsed.given("json");
  options.force = parsed.given("force");
  options.quiet = parsed.given("quiet");
  options.version = vok_version;
  // Tested on the final value of `out`, so an explicit `-o -` is refused as well. The recipe and
  // the document would otherwise share standard output.
  if (options.json && options.out == "-") {
    throw UsageError{"'--json' needs '-o FILE': the recipe would go into the document", ""};
  }
  if (!options.json) {
    // Nothing is caught here: a failure of make_recipe passes to whoever calls the closure.
    return [options] {
      make_recipe(options);
      return exit_status::success;
    };
  }
  // Every end of the run is the document, a failure too.
  return [options] {
    // The status returned is also the one written in the document, so the two agree. Exceptions
    // other than Failure and std::bad_alloc still leave the closure.
    try {
      make_recipe(options);
      return exit_status::success;
    } catch (const Failure& failure) {
      print_out_verbatim(make_failure_json(failure.status(), failure.message()));
      return failure.status();
    } catch (const std::bad_alloc&) {
      // std::bad_alloc carries no exit status of its own, so status and message are supplied here.
      print_out_verbatim(make_failure_json(exit_status::no_memory, "out of memory"));
      return exit_status::no_memory;
    }
  };
}

// A usage error under --json: the command's document, with the error's message.
std::string make_usage_document(const std::string& message) {
  // Only the message arrives here, so the status is fixed.
  return make_failure_json(exit_status::usage_or_disk_mismatch, message);
}

}  // namespace

// make_syntax has static storage, so the pointer stays valid for the whole run.
VokCommand make_subcommand() { return {&make_syntax, prepare_make, make_usage_document}; }

}  // namespace vok
