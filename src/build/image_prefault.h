#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/file_io.h"
#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// Makes the image's memory ahead of time: allocates it and has the kernel put its pages in
// place on another CPU (PopulateAhead) while this thread hashes the disks. First touch
// of fresh memory is the costliest part of assembling a large image on these machines.
// Only for dense images: a sparse one keeps its untouched pages unallocated.
class ImagePrefault {
 public:
  // Starts the work for an image of `rom_size` bytes that `records` fill from `disks`.
  // Never throws; does nothing when it is not worth it or not possible, and nothing when a
  // record cannot be applied (a COPY from a disk outside 1 to 8, or from past its disk's
  // end): such a run fails before the image is built, and must not commit its memory first.
  // REQUIRES: `rom_size` is what compute_image_size gives for `records`, or 0.
  ImagePrefault(std::int64_t rom_size, std::span<const Record> records, const DiskSet& disks);

  // Waits for the kernel and hands over the image, zero throughout, if one of `rom_size`
  // bytes was made; otherwise an empty buffer.
  Image take(std::int64_t rom_size);

 private:
  Image image_;
  std::unique_ptr<PopulateAhead> populate_;  // destroyed first: waits before image_ goes
};

}  // namespace vok
