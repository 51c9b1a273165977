// The search for disks by their digests, above the build: which disks, where, and what was found.

#pragma once

// Disks found by their digests: the disks a recipe reads and lists a SHA-256 for, looked for
// among the files of some folders (`--disks`) when the command line does not name them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "build/disks.h"
#include "common/build_options.h"
#include "common/images.h"
#include "platform/file_read.h"
#include "recipe/recipe.h"

namespace vok {

// What the recipe tells of one disk to look for.
struct WantedDisk {
  int disk = 0;                       // 1 to 8
  std::string digest;                 // its DISK_SHA256
  std::uint64_t min_size = 0;         // the least size its COPY records allow
  std::optional<std::uint64_t> size;  // its exact size, when the recipe gives it
  std::optional<std::string> name;    // its file name, when the recipe gives it

  // Whether a file of `file_size` bytes may be this disk.
  bool fits(std::uint64_t file_size) const {
    return size ? file_size == *size : file_size >= min_size;
  }
};

// The disks of `recipe` that must be looked for: those that a COPY of at least one byte
// reads, that `given[n - 1]` says the command line did not name, in order of their numbers.
// Throws Failure (no_input) for such a disk that the recipe lists no digest for: nothing
// could tell it among other files ("disk 3 is read by the recipe, which lists no digest
// for it; give it on the command line").
std::vector<WantedDisk> wanted_disks(const Recipe& recipe,
                                     const std::array<bool, disk_count>& given);

// Where and how to look.
struct DiskSearchOptions {
  std::vector<std::string> places;  // --disks: files and folders, in the order given
  bool cache = true;                // remember digests in the cache file (see digest_cache.h)
  int threads = 0;                  // 0: the available cores
};

// One disk found: the file, loaded as a disk is (map_or_read), and the digest of exactly
// those bytes, hashed while they were loaded.
struct FoundDisk {
  std::string path;
  LoadedFile file;
  std::string digest;
};

struct DiskSearchResult {
  std::array<std::optional<FoundDisk>, disk_count> found;  // found[n - 1]: disk n
  std::size_t files_looked_at = 0;                         // the regular files under the places
  std::size_t files_hashed = 0;                            // those whose bytes were hashed
};

// Looks for `wanted` among the regular files under options.places (regular_files_under):
// by size first, then files the cache knows to have a wanted digest, then the others of a
// fitting size, hashed on the cores; a file whose digest is one wanted is taken, the first
// such file in the walk's order among those hashed. One file may be several disks (they
// have the same digest). Files that cannot be read are passed over. The digests computed
// are remembered in the cache file, unless options.cache is false.
// Throws Failure (no_input) as regular_files_under does, and when a wanted disk is not
// found: the message names each such disk with what the recipe tells of it and says where
// it was looked for; Failure (no_memory) when a file's bytes cannot be had.
DiskSearchResult search_disks(std::span<const WantedDisk> wanted, const DiskSearchOptions& options);

// The disks of one run, from the command line and the search.
struct GatheredDisks {
  LoadedDisks disks;  // the disks of `given` and of `found_as`; the others empty
  // How reports name each disk: the path as given ("<stdin>" for "-"), the path found, or
  // empty for a disk neither given nor found (one no record reads).
  std::array<std::string, disk_count> names;
  std::array<bool, disk_count> given{};  // named on the command line
  // The disks found through the search, by the path of their file; what the report prints
  // as "disk 3: found as '<path>'".
  std::array<std::optional<std::string>, disk_count> found_as;
  std::size_t files_looked_at = 0;
};

// Loads the disks of `positional` (disk 1 first, up to eight paths as typed, "-" for
// standard input) as load_disks does, then looks for the disks that the recipe reads and
// that they leave out (wanted_disks) under search.places. A search is made only when a disk
// is wanted; a wanted disk and no places to look in is a disk not found.
// Throws Failure (no_input) as load_disks and search_disks do.
// REQUIRES: positional.size() <= 8.
GatheredDisks gather_disks(const Recipe& recipe, std::span<const std::string> positional,
                           const DiskSearchOptions& search);

}  // namespace vok
