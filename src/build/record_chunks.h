// The records of a recipe cut into chunks that passes over them judge on threads, side by
// side, before they put together what each chunk found, in record order: vok check's, and
// the sizing, the rejected-record search and the stretch plan of vok's rebuild.

#pragma once

#include <algorithm>
#include <cstddef>

namespace vok {

// `count` records in chunks of about equal size, one a thread of up to `threads`; fewer
// when a chunk would hold less than least_records, so that a small recipe is one chunk,
// judged on this thread alone.
class RecordChunks {
 public:
  static constexpr std::size_t least_records = std::size_t{1} << 16;

  RecordChunks(std::size_t count, int threads)
      : count_(count),
        chunks_(std::clamp<std::size_t>(count / least_records, 1,
                                        static_cast<std::size_t>(std::max(threads, 1)))) {}

  std::size_t size() const { return chunks_; }
  // Chunk `chunk` is the records [begin(chunk), end(chunk)).
  std::size_t begin(std::size_t chunk) const { return count_ / chunks_ * chunk; }
  std::size_t end(std::size_t chunk) const {
    return chunk + 1 == chunks_ ? count_ : begin(chunk + 1);
  }

 private:
  std::size_t count_;
  std::size_t chunks_;
};

}  // namespace vok
