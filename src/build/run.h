#pragma once

#include <span>
#include <string>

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

// One build: reads the recipe, loads the eight disks, checks their digests, sizes and
// assembles the image, writes it, and checks its digest. Returns when the build ran to its
// end. Ends the process itself with status 1 (no records: message on standard output; image
// size 0: message on standard error), 2 (strict disk digest mismatch) or 3 (strict image
// digest mismatch). Any other failure is thrown as Failure; nothing is created on disk
// before the image is written.
// REQUIRES: disk_paths.size() == 8.
void apply_vok(const std::string& vok_path, std::span<const std::string> disk_paths,
               const std::string& out_rom, bool verbose = false, bool strict = false,
               bool delete_on_mismatch = false);

}  // namespace vok
