#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// Makes the image's memory ahead of time: allocates it and has the kernel put its pages in
// place on another CPU (an io_uring madvise) while this thread hashes the disks. First touch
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
  ~ImagePrefault();
  ImagePrefault(const ImagePrefault&) = delete;
  ImagePrefault& operator=(const ImagePrefault&) = delete;

  // Waits for the kernel and hands over the image, zero throughout, if one of `rom_size`
  // bytes was made; otherwise an empty buffer.
  Image take(std::int64_t rom_size);

 private:
  struct Ring;
  void wait();

  Image image_;
  std::unique_ptr<Ring> ring_;
};

// The pieces [offset, offset + length) in which memory of `size` bytes is advised: the
// kernel's advice through io_uring takes a 32-bit length, so each is below 2^31 bytes.
struct AdvicePiece {
  std::size_t offset;
  std::size_t length;
};
std::vector<AdvicePiece> advice_pieces(std::size_t size);

}  // namespace vok
