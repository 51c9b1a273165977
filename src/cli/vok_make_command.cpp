// The options of `vok make`, declared with CLI11; the work is in src/make/.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/vok_command.h"
#include "common/failure.h"
#include "common/parallel.h"
#include "make/make.h"

#ifndef VOK_VERSION
#define VOK_VERSION "0"
#endif

namespace vok {

VokCommand declare_make_command(CLI::App& vok) {
  CLI::App* app = vok.add_subcommand("make", "Write the smallest recipe that rebuilds an image");
  struct Values {
    std::string image;
    std::vector<std::string> disks;
    MakeOptions options;
  };
  const auto values = std::make_shared<Values>();
  app->add_option("image", values->image, "the image the recipe must rebuild")->required();
  app->add_option("disks", values->disks, "disk1 ... disk8, in apply-vok's order")
      ->required()
      ->expected(disk_count);
  app->add_option("-o,--out", values->options.out,
                  "write the recipe to FILE (default, or \"-\": standard output)")
      ->option_text("FILE");
  app->add_flag(
      "--no-digests", [values](std::int64_t) { values->options.digests = false; },
      "leave out the DISK_SHA256 and ROM_SHA256 lines");
  app->add_flag("--stats", values->options.stats,
                "print a summary on standard error: records of each kind, bytes each kind "
                "places, literal bytes, recipe size, time per phase");
  app->add_option("-j,--jobs", values->options.jobs,
                  "threads to use, at most the available cores (the default); the output never "
                  "depends on it")
      ->check(CLI::Range(1, 1024))
      ->option_text("N");
  app->add_option("--objective", values->options.objective,
                  "what to make smallest: packed (default), the recipe once compressed with xz "
                  "or zstd, or raw, the recipe's text as it stands")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, Objective>{{"packed", Objective::packed}, {"raw", Objective::raw}}))
      ->option_text("packed|raw");
  app->add_flag("-q,--quiet", values->options.quiet, "no progress display");
  return {app, [values] {
            MakeOptions options = values->options;
            options.image_path = values->image;
            for (std::size_t n = 0; n < options.disk_paths.size(); ++n) {
              options.disk_paths[n] = values->disks[n];
            }
            options.version = VOK_VERSION;
            // More threads than cores only wait on each other.
            if (options.jobs > 0) options.jobs = std::min(options.jobs, available_cores());
            make_recipe(options);
            return exit_status::success;
          }};
}

}  // namespace vok
