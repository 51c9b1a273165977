// The entry to `vok make` and the options its command line gives it; make.cpp runs the phases
// on files, on the platform.

#pragma once

#include <array>
#include <string>

#include "common/build_options.h"
#include "common/container.h"
#include "make/cost_model.h"

namespace vok {

// The values of one `vok make` run, as its command line gives them.
struct MakeOptions {
  std::string image_path;
  std::array<std::string, disk_count> disk_paths;  // disk 1 first
  std::string out = "-";                           // "-": standard output
  bool digests = true;                             // DISK_SHA256 and ROM_SHA256 lines
  bool stats = false;                              // summary on standard error
  bool json = false;                               // the summary as JSON on standard output
  bool force = false;                              // -f: replace an existing file
  int jobs = 0;                                    // threads; 0: the available cores
  bool quiet = false;                              // no progress line
  Objective objective = Objective::packed;         // what the choice makes smallest
  Container container = Container::none;           // what the recipe is written in
  std::string version;                             // for the comment at the top
};

// Makes the recipe that rebuilds the image from the disks and writes it, whole or not at
// all (see ReplacedFile: a regular file through a temporary file made before any work; a
// device or FIFO directly), in `container` when it is not none. Before it takes the
// target's place, the recipe is read back from the very bytes written (decompressed first,
// when in a container) with the recipe reader and applied with the image assembly, and the
// result compared with the image. `jobs` threads share the work (at most; one that cannot
// start is done without). With `json`, the summary (make_json.h) is printed on standard
// output at the end. Throws Failure: cannot_create, before anything is read, when `out` (or
// standard output, for "-") is the image or one of the disks, or an existing regular file
// without `force`, or when the temporary file cannot be made; no_input when an input cannot
// be read or changed while it was read; bad_data for an empty image; software when the
// read-back differs (nothing is written); no_memory; io_error when the recipe cannot be
// written.
void make_recipe(const MakeOptions& options);

}  // namespace vok
