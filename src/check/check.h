// The entry to `vok check`, its options, and its two halves that need no file (the recipe
// read and linted, the records and disks judged), which the fuzzer drives.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build/made_verdict.h"
#include "check/lint_observer.h"
#include "check/report.h"
#include "common/byte_buffer.h"
#include "common/images.h"
#include "platform/sequential_file.h"
#include "recipe/reader.h"
#include "recipe/recipe.h"
#include "search/disk_search.h"

namespace vok {

// The values of one `vok check`. A path "-" is standard input (at most one of them), and the
// recipe read from it is named "<stdin>".
struct CheckOptions {
  std::string recipe_path;
  std::vector<std::string> disk_paths;  // none (the recipe alone) or up to eight, disk 1 first
  // --disks, --no-cache: the disks that disk_paths leaves out and the recipe reads are looked
  // for by their digests (gather_disks) when there are fewer than eight or places to look in.
  DiskSearchOptions search;
  std::optional<std::string> image_path;  // --image: compare this file with the image
  bool json = false;                      // --json
  bool quiet = false;                     // -q: print only problems
  bool werror = false;                    // -W: warnings fail the check
  int jobs = 0;                           // -j: threads that hash the disks; 0: all cores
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
// Without disks, an image_path is hashed and judged against ROM_SHA256 and the size that
// vok make's notes give (report.image_digest). A recipe vok make wrote and that was cut off
// is an error (65, code "cut_off", after the disks are still verified); one changed since,
// a warning ("edited_after_make").
// With disks found, each one's report says where (DiskReport::found_as); a disk that is read
// and neither given nor found is no_input, before the image is built.
// REQUIRES: disk_paths.size() <= 8; image_path only with disks (given or searched for).
CheckReport run_check(const CheckOptions& options);

// The two halves of run_check that need no file: the recipe text read and linted, then the
// records judged against the disks, which verify_into hashes, and the image rebuilt from
// them and compared. run_check reads the files between the two (the recipe before, the
// disks and the image file after the first).

// The recipe as read, and what the linting reader heard of it.
struct ReadRecipe {
  Recipe recipe;
  LintObserver observer;
  MadeVerdict made;  // the recipe judged by vok make's notes
};

// Reads and lints the recipe held in `bytes` (named report.recipe_path) into `report`: the summary
// and the warnings. Returns the recipe; or, when lines the reader rejects stop the check, nothing:
// those lines are then report.errors, report.error says what stopped it, and the status is 65.
// A large text is read on the threads of `sharing`, with the same outcome.
std::optional<ReadRecipe> read_recipe_into(const std::shared_ptr<const ByteBuffer>& bytes,
                                           CheckReport& report, const TextSharing& sharing = {});
// The same for `stored`, the bytes of the recipe file at `path`, decompressed when they are in
// a container (read_recipe_file, on up to `threads` threads), whose name and sizes go into
// the report. Throws the container's failures.
std::optional<ReadRecipe> read_recipe_into(ByteBuffer stored, const std::string& path,
                                           CheckReport& report, int threads);

// Judges the records of `read` into `report` (the errors, the image size and the status),
// their source ranges against `disks` when given; with disks, also verifies them (named by
// options.disk_paths) and rebuilds the image in memory, judging it against ROM_SHA256 and,
// when `image_file` is given, against that file (named by options.image_path). Throws what
// run_check catches (no memory, a file that cannot be read).
// REQUIRES: disks is nullptr or options.disk_paths has 8 names; image_file only with disks.
void verify_into(const ReadRecipe& read, const DiskSet* disks, SequentialFile* image_file,
                 const CheckOptions& options, CheckReport& report);

// run_check, then the report on the console (text, or JSON with options.json). Returns the
// exit status.
int check_command(const CheckOptions& options);

}  // namespace vok
