// The entry to `vok apply`, apply-vok's build with safe defaults and verdicts, and the options
// its command line gives it.

#pragma once

#include <array>
#include <string>

#include "common/build_options.h"
#include "search/disk_search.h"

namespace vok {

// The values of one `vok apply`, as its command line gives them.
struct ApplyOptions {
  std::string recipe_path;                         // "-": standard input
  std::array<std::string, disk_count> disk_paths;  // disk 1 first; one may be "-"
  // How many of disk_paths the command line gave (disk 1 up); the disks after them that the
  // recipe reads are looked for with `search` by their digests.
  std::size_t given_disks = disk_count;
  DiskSearchOptions search;          // --disks, --no-cache
  std::string out{default_out_rom};  // "-": standard output
  bool force = false;                // -f: replace an existing file
  bool allow_mismatch = false;       // keep going past digest mismatches
  bool quiet = false;                // print failures only
  bool verbose = false;              // apply-vok's trace lines
  int jobs = 0;                      // -j: threads that hash the disks; 0: the available cores
  bool sync = true;   // the image flushed to the disk before it takes the output's name
  bool json = false;  // one JSON document on standard output, and nothing on standard error
};

// apply-vok's build with safe defaults: the same reader, disk loading, digests, sizing and
// assembly, then the image hashed while it is written to a temporary file in the output's
// directory, which takes the output's name only when its digest matches the recipe's (or
// the recipe lists none). Prints one verdict line per listed disk and one for the image
// ("disk 3 (d3.dsk): OK", "image (out.rom): FAILED; ..."), on standard output, or on
// standard error when the image goes to standard output.
// Returns 0 when the image was built and verified; 1 when a disk's digest does not match
// (nothing is written) or the image's does not (nothing takes the output's name), or when
// there is nothing to build (no records, an image of size 0); with `allow_mismatch` the image
// is built and kept past a mismatch, with a warning, and the status is still 1.
// A recipe vok make wrote and that was changed since is a warning on standard error; one cut
// off fails (bad_data) before any disk is read. With `json`, the verdicts, the warnings and
// any failure are one document on standard output (apply_report.h), nothing is printed on
// standard error (the progress line aside), and the status is returned, not thrown.
// Disks found by the search are reported first ("disk 3: found as '<path>'"); the image is
// never written over one of them.
// Throws Failure: cannot_create, before anything is read, when the output exists and is a
// regular file without `force`, or names an input (a disk found: after the search);
// bad_data, no_input, no_memory as apply-vok; no_input when a disk the recipe reads is
// neither given nor found (see gather_disks), before anything is written; cannot_create
// and io_error when the image cannot be written.
int apply_recipe(const ApplyOptions& options);

}  // namespace vok
