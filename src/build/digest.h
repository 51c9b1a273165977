// The digest reports of a run: the listed disks (shared by apply-vok and `vok apply`) and
// apply-vok's image report, steps 5 and 9.

#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "build/disks.h"
#include "build/sha256.h"
#include "common/images.h"
#include "platform/file_identity.h"
#include "recipe/recipe.h"

namespace vok {

// The digests of the disks the recipe lists, in the order of expected_disks.entries(), up to
// the first disk number outside 1 to 8 (which has none, nor have those after it). Each disk
// is hashed once, two at a time where the processor allows, on up to `threads` threads
// (apply-vok: one); a disk whose digest came with it (DiskSet::digests) is not hashed again.
std::vector<std::string> listed_disk_digests(const Recipe& recipe, const DiskSet& disks,
                                             int threads = 1);

// One disk the recipe lists: its number, the digest the recipe expects, and its own.
struct ListedDisk {
  std::int64_t disk;
  const std::string& expected;
  const std::string& actual;
};

// Hashes the disks the recipe lists (listed_disk_digests, on `threads`), then hands each to
// `report` in the recipe's order, after the checks every disk report makes first, until `report`
// returns false. Throws Failure (bad_data) about its line for a disk number outside 1 to 8,
// after the entries before it were reported; Failure (no_input) for a disk whose file was
// truncated while it was hashed, before that disk is reported.
void report_listed_disks(const Recipe& recipe, const LoadedDisks& disks,
                         const std::function<bool(const ListedDisk&)>& report, int threads = 1);

// apply-vok's report of the listed disks: prints the expected and actual digest of each disk
// the recipe lists, in the order the recipe first names them. Returns 0; in strict mode, at
// the first mismatch, prints "ERROR: Disk N SHA256 mismatch (strict mode)." on standard
// error and returns 2 (usage_or_disk_mismatch) without reporting the disks after it. Throws
// Failure (bad_data) about the digest's line for a listed disk number outside 1 to 8, after
// the lines of the entries before it, and Failure (no_input) when a disk's file was
// truncated while it was hashed, before the lines of that disk.
int check_disk_digests(const Recipe& recipe, const LoadedDisks& disks, bool strict);

// apply-vok's report of the image: prints the expected digest of the image and `out_hash`,
// the digest of the image in memory as write_image hashed it (the file is never read back).
// On a mismatch: a warning, or in strict mode an error, on standard error; then, when
// `delete_on_mismatch`, removes `out_rom` and prints the notice, but only when `out_rom`
// itself (no link followed) is the regular file `written`, the one write_image wrote;
// anything else there (a link, a device, another file) is a removal that failed, which is
// silent. Returns 0, or in strict mode on a mismatch 3 (image_mismatch).
int check_image_digest(const std::string& out_hash, const Recipe& recipe,
                       const std::string& out_rom, bool strict, bool delete_on_mismatch,
                       const FileIdentity& written);

}  // namespace vok
