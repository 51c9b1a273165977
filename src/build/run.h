// The rebuild's one pipeline (steps 3 to 8) and apply-vok's run around it, on the platform.

#pragma once

// The rebuild's one pipeline, which both apply-vok and `vok apply` run: the disks loaded,
// judged, the image sized, assembled and handed to the program's writer. The pipeline prints
// nothing of its own (but the trace lines, with `verbose`) and ends no process: it gives
// back where it ended, and each program turns that into its report and status.

#include <atomic>
#include <functional>
#include <span>
#include <string>

#include "build/disks.h"
#include "build/write.h"
#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

class ImageAhead;

// The image's memory from `ahead`. When it cannot be had, a record that assembly would
// reject is the failure to report, as on a machine with the memory: the first such record,
// after the trace lines of the records before it (when `verbose`). Only then is it out of
// memory: Failure (no_memory).
Image image_memory(ImageAhead& ahead, std::int64_t rom_size, std::span<const Record> records,
                   const DiskSet& disks, bool verbose);

// The image as the pipeline hands it to a program that builds it a stretch at a time
// (build_in_stretches): its records, the disks they read, its size. Valid for the call.
struct ImageToBuild {
  std::span<const Record> records;
  // An output that goes out directly checks them unchanged before each stretch it writes.
  const LoadedDisks& disks;
  std::uint64_t rom_size = 0;
  // Set when the disks were refused while the image was built (see overlap_disks): the
  // build may stop (StretchOptions::stop), its outcome will not count.
  const std::atomic<bool>* refused = nullptr;
};

// What a program does at the pipeline's turning points.
struct RebuildSteps {
  // Judges the loaded disks (the program's report of the listed ones); false stops the
  // rebuild before the image is made.
  std::function<bool(const LoadedDisks& disks)> accept_disks;
  // Called once the disks are loaded, before the image's memory is made: the output that
  // the image will replace may give its cached memory back now. May be empty.
  std::function<void()> before_image;
  // Writes the assembled image where the program's output goes: its digest and the file.
  std::function<WrittenImage(Image image)> write;
  // When given, in place of `write`: builds the image a stretch at a time where the
  // program's output goes, while the disks are held, and gives its digest. No record is
  // rejected by then (the first that would be is the rebuild's failure, after the trace
  // lines of those before it), and the trace lines are out; the disks are checked
  // unchanged after it returns.
  std::function<WrittenImage(const ImageToBuild& image)> write_stretched;
  // The threads the disks are loaded on (see load_disks): apply-vok's one, or more.
  int threads = 1;
  // With write_stretched, the image may be built while accept_disks judges the disks: the
  // program's output is kept apart until the program keeps it, no trace line is printed,
  // and accept_disks and write_stretched may run at once. A refusal still ends the rebuild
  // as disks_refused, whatever the build did meanwhile.
  bool overlap_disks = false;
};

// Where a rebuild ended.
enum class RebuildEnd {
  written,        // the image was made and handed to `write`
  no_records,     // the recipe has no records: no disk was opened
  disks_refused,  // accept_disks said no: nothing was made
  empty_image,    // the records make an image of 0 bytes: nothing was made
};

// What a rebuild gives back: where it ended and, when written, what `write` gave.
struct RebuildOutcome {
  RebuildEnd end = RebuildEnd::written;
  WrittenImage written;
};

// Runs the rebuild of `recipe` from `disk_paths` (eight, disk 1 first): loads the disks,
// lets `steps.accept_disks` judge them (while the kernel makes the image's memory), sizes
// and assembles the image (printing the trace lines when `verbose`), checks that the disks
// did not change while read, lets them go and hands the image to `steps.write`; or, with
// `steps.write_stretched`, hands it the image to build once the disks are judged and checks
// the disks after. Throws
// Failure as the steps do (a recipe line's failure names its line; the caller puts the
// recipe's path in front).
RebuildOutcome rebuild(const Recipe& recipe, std::span<const std::string> disk_paths, bool verbose,
                       const RebuildSteps& steps);

// The same rebuild from disks loaded already (some found by their digests, say), which it
// lets go before `steps.write`. REQUIRES: the recipe has records (no_records is the
// caller's to tell before it loads anything).
RebuildOutcome rebuild(const Recipe& recipe, LoadedDisks&& loaded, bool verbose,
                       const RebuildSteps& steps);

// apply-vok's build: reads the recipe, runs the rebuild with apply-vok's reports (the disk
// digests, the trace lines, the summary line, the image digests) and writes the image in
// place. Returns when the build ran to its end. Ends the process itself with status 1 (no
// records: message on standard output; image size 0: message on standard error), 2 (strict
// disk digest mismatch) or 3 (strict image digest mismatch). Any other failure is thrown as
// Failure; nothing is created on disk before the image is written.
// REQUIRES: disk_paths.size() == 8.
void apply_vok(const std::string& vok_path, std::span<const std::string> disk_paths,
               const std::string& out_rom, bool verbose = false, bool strict = false,
               bool delete_on_mismatch = false);

}  // namespace vok
