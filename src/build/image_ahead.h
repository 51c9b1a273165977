// The image's memory made while the disks are hashed, the overlap between steps 5 and 7 on the
// platform.

#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/images.h"
#include "platform/populate_ahead.h"
#include "recipe/recipe.h"

namespace vok {

// The run's overlap of making the image's memory with hashing the disks. First touch of
// fresh memory is the costliest part of assembling a large image, so for a dense image
// (records that write at least half of it) the memory is mapped at once and the kernel puts
// its pages in place on another CPU (PopulateAhead) while this thread hashes the disks. A
// sparse image keeps its untouched pages unallocated; a small one is not worth it; records
// that cannot all be applied (record_problem, build/record_rules.h) make nothing: such a run
// fails before its image is built and must not commit memory first.
class ImageAhead {
 public:
  // Starts the work for the image `records` make from `disks`. Never throws.
  ImageAhead(std::span<const Record> records, const DiskSet& disks);

  // The image's memory, rom_size zero bytes: the memory made ahead, once the kernel is done
  // with it, or else fresh memory. Throws Failure (no_memory) when fresh memory cannot be had.
  // REQUIRES: rom_size == compute_image_size(records).
  Image take(std::int64_t rom_size);

 private:
  friend class ImageAheadTestHelper;

  Image image_;
  std::unique_ptr<PopulateAhead> populate_;  // destroyed first: waits before image_ goes
};

}  // namespace vok
