#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// Makes the image's memory ahead of time: allocates it and has the kernel put its pages in
// place on another CPU (an io_uring madvise) while this thread hashes the disks. First touch
// of fresh memory is the costliest part of assembling a large image on these machines.
// Only for dense images: a sparse one keeps its untouched pages unallocated.
class ImagePrefault {
 public:
  // Starts the work for an image of `rom_size` bytes that `records` fill. Never throws;
  // does nothing when it is not worth it or not possible.
  ImagePrefault(std::int64_t rom_size, std::span<const Record> records);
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

}  // namespace vok
