// `vok check`: its options, declared with CLI11; the work is in src/check/.

#include <CLI/CLI.hpp>
#include <memory>

#include "check/check.h"
#include "cli/vok_command.h"
#include "common/build_options.h"
#include "common/failure.h"

namespace vok {
namespace {

// Eight disks or none; --image needs the disks to build the image. Runs once the
// subcommand's arguments are parsed, so a mistake is a usage error (status 2).
void check_counts(const CheckOptions& options) {
  const std::size_t count = options.disk_paths.size();
  if (count != 0 && count != disk_count) {
    throw CLI::ValidationError("DISKS", "expected 8 disks or none, found " + std::to_string(count));
  }
  if (options.image_path && count == 0) {
    throw CLI::ValidationError("--image", "needs the 8 disks, to build the image to compare");
  }
}

}  // namespace

VokCommand declare_check_command(CLI::App& vok) {
  CLI::App* app = vok.add_subcommand(
      "check",
      "Verify disks, recipe and image without writing: lint the recipe, check the disks' "
      "and the image's digests, and compare an image file with what the recipe builds");
  auto options = std::make_shared<CheckOptions>();
  app->add_option("RECIPE", options->recipe_path, "the recipe (.vok) to check")->required();
  app->add_option("DISKS", options->disk_paths,
                  "the eight disk images, disk 1 first (none: check the recipe alone)");
  app->add_option("--image", options->image_path,
                  "also compare FILE with the image the recipe builds")
      ->type_name("FILE");
  app->add_flag("--json", options->json,
                "print the report as one JSON document on standard output");
  app->add_flag("-q,--quiet", options->quiet, "print only problems");
  app->add_flag("-W,--werror", options->werror, "treat warnings as failures");
  app->parse_complete_callback([options] { check_counts(*options); });
  return {app, [options] { return check_command(*options); }};
}

}  // namespace vok
