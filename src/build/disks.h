// The disks as loaded from their files, step 4 of a run: a DiskSet with the sources that tell
// whether a mapped file changed while it was read.

#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "common/images.h"
#include "platform/mapped_file.h"

namespace vok {

// The eight disks as loaded from their files: the disks, and for each one mapped from its
// file, its source, to see that the file stayed unchanged.
struct LoadedDisks : DiskSet {
  std::array<std::optional<MappedSource>, disk_count> sources;

  // Throws Failure (no_input) "disk N '<path>' changed while it was being read" for the
  // first mapped disk that a read found truncated, or, with `check_stamps`, whose file's
  // size or times are no longer those it had when mapped. Reads of the disks go between
  // their loading and this check: the one after the last read of a run checks the stamps.
  void check_unchanged(bool check_stamps) const;
};

// Loads the eight disk images whole, in order, disk 1 first; every disk is loaded, named by a
// record or not. Regular files are mapped from the page cache (see map_or_read); a run
// calls LoadedDisks::check_unchanged after reading them. REQUIRES: disk_paths.size() == 8.
// Throws Failure (no_input) "cannot read disk N '<path>': <reason>" at the first disk that
// cannot be read; the disks after it are not opened.
// With more than one thread and every path a regular file, the disks are opened in order
// (the first that cannot be opened fails as above), then read or mapped side by side on up
// to `threads` threads; a failure then is the first disk's in order that failed. Anything
// else (a FIFO, standard input, a path missing) is loaded in order as with one thread.
LoadedDisks load_disks(std::span<const std::string> disk_paths, int threads = 1);

}  // namespace vok
