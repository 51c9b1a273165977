// The stretches of the image that one record could place, copies from the disks with their
// patches and runs of one byte, found by `vok make` before it chooses.

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/memory.h"
#include "common/progress_sink.h"
#include "make/disk_index.h"

namespace vok {

// A stretch of the image that one record could place, wholly or in part.
//   copy: image[begin, end) equals the disk's bytes at begin + delta, except inside the
//         candidate's patches, which LITERAL records laid after the COPY put right.
//   run:  image[begin, end) is `byte` throughout (free when the byte is 0).
struct Candidate {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool is_run = false;
  std::uint8_t byte = 0;
  int disk = 0;                   // number of the disk, 1 to 8 (copy)
  std::int64_t delta = 0;         // disk offset - image offset (copy)
  std::uint32_t first_patch = 0;  // patches[first_patch, first_patch + patch_count)
  std::uint32_t patch_count = 0;
};

// Image bytes [begin, end) that a COPY candidate gets wrong and a LITERAL must fix.
struct Patch {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

struct Candidates {
  LargeVector<Candidate> list;  // sorted by begin, then end
  LargeVector<Patch> patches;
};

// Finds the candidates of `image`: runs of 12 or more equal bytes, and stretches found
// through `index`, verified and extended both ways (forward across short differences, which
// become patches). The image is scanned in fixed pieces on up to `threads` threads; the
// result is the same whatever the number of threads. `progress`, when given, hears how many
// image bytes have been scanned.
Candidates find_candidates(std::span<const std::uint8_t> image, const DiskIndex& index, int threads,
                           ProgressSink* progress = nullptr);

}  // namespace vok
