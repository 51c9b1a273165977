#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/report.h"

namespace vok {

// The values of one `vok check`. A path "-" is standard input (at most one of them), and the
// recipe read from it is named "<stdin>".
struct CheckOptions {
  std::string recipe_path;
  std::vector<std::string> disk_paths;    // none (the recipe alone) or eight, disk 1 first
  std::optional<std::string> image_path;  // --image: compare this file with the image
  bool json = false;                      // --json
  bool quiet = false;                     // -q: print only problems
  bool werror = false;                    // -W: warnings fail the check
};

// Reads and lints the recipe and, with disks, verifies them and rebuilds the image in
// memory (nothing is written), comparing it with ROM_SHA256 and with the --image file.
// The report's status: that of apply-vok for the first error that would stop it (65, or 1
// for no records or an image of size 0); else 1 when a digest or the file does not match,
// or when there are warnings and `werror`; else 0.
// Where apply-vok stops at once, the report says so in `error`, with the status apply-vok
// ends with, and holds what was found before: bad_data for recipe lines the reader rejects
// (the reader reads on after the first, for up to 20 such lines, which are `errors`),
// no_input for an input that cannot be read (recipe, disk, image file), no_memory.
// REQUIRES: disk_paths.size() is 0 or 8; image_path only with disks.
CheckReport run_check(const CheckOptions& options);

// run_check, then the report on the console (text, or JSON with options.json). Returns the
// exit status.
int check_command(const CheckOptions& options);

}  // namespace vok
