// The image a stretch at a time: which records make each stretch, and the threads that build
// stretches ahead while the lanes take them in order.

#include "build/stretches.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "build/assemble.h"
#include "build/record_chunks.h"
#include "common/byte_buffer.h"
#include "common/parallel.h"

namespace vok {
namespace {

// The first stretch at or after `k` that no later record has claimed: a skip list over the
// claimed ones, shortened as it is walked, so that claiming costs about one step a stretch.
std::size_t unclaimed(std::vector<std::size_t>& next, std::size_t k) {
  std::size_t root = k;
  while (next[root] != root) root = next[root];
  while (next[k] != root) {
    const std::size_t up = next[k];
    next[k] = root;
    k = up;
  }
  return root;
}

}  // namespace

StretchPlan::StretchPlan(std::span<const Record> records, std::uint64_t rom_size,
                         std::size_t stretch_size, int threads)
    : records_(records), rom_size_(rom_size), stretch_size_(stretch_size) {
  assert(stretch_size > 0);
  const std::uint64_t size = stretch_size;
  const auto count = static_cast<std::size_t>((rom_size + size - 1) / size);
  full_.assign(count, none);
  // The stretch an offset falls in: a shift for the lengths that are powers of two.
  const bool power_of_two = (size & (size - 1)) == 0;
  const int shift = std::countr_zero(size);
  const auto stretch_of = [&](std::uint64_t offset) {
    return power_of_two ? offset >> shift : offset / size;
  };
  // The records in chunks, one a task, each chunk's findings kept apart and put together in
  // record order, in one pass over them: a million records are 64 MB to read.
  // A chunk keeps a list a stretch: for an image of very many stretches, fewer chunks, so
  // that the lists stay a few million.
  constexpr std::size_t list_budget = std::size_t{4} << 20;
  const RecordChunks chunks(records.size(), static_cast<int>(std::clamp<std::size_t>(
                                                list_budget / std::max<std::size_t>(count, 1), 1,
                                                static_cast<std::size_t>(std::max(1, threads)))));
  const std::size_t chunk_count = chunks.size();
  partial_.assign(chunk_count, std::vector<std::vector<std::size_t>>(count));
  // The records that cover some stretch whole, in record order.
  std::vector<std::vector<std::size_t>> long_records(chunk_count);
  parallel_for(chunk_count, threads, [&](std::size_t c) {
    const std::size_t from = chunks.begin(c);
    const std::size_t to = chunks.end(c);
    std::vector<std::vector<std::size_t>>& partial = partial_[c];
    // Room for records spread evenly, so that most lists never grow; none where there are
    // more stretches than records.
    if (to - from >= 2 * count) {
      for (std::vector<std::size_t>& list : partial) list.reserve(2 * (to - from) / count);
    }
    for (std::size_t i = from; i < to; ++i) {
      const Record& record = records[i];
      if (record.len <= 0) continue;
      const auto begin = static_cast<std::uint64_t>(record.rom_off);
      const std::uint64_t end = begin + static_cast<std::uint64_t>(record.len);
      // Its first and last stretch, which it may cover in part; the ones between, whole.
      const auto first = static_cast<std::size_t>(stretch_of(begin));
      const auto last = static_cast<std::size_t>(stretch_of(end - 1));
      partial[first].push_back(i);
      if (last != first) partial[last].push_back(i);
      const std::uint64_t first_whole = stretch_of(begin + size - 1);
      const std::uint64_t end_whole = end >= rom_size ? count : stretch_of(end);
      if (first_whole < end_whole) long_records[c].push_back(i);
    }
  });
  // The last record covering each stretch whole: those records from the last back, each
  // claiming the stretches it covers whole that no later one has claimed.
  std::vector<std::size_t> next(count + 1);
  for (std::size_t k = 0; k <= count; ++k) next[k] = k;
  for (std::size_t c = chunk_count; c-- > 0;) {
    for (std::size_t j = long_records[c].size(); j-- > 0;) {
      const std::size_t i = long_records[c][j];
      const auto begin = static_cast<std::uint64_t>(records[i].rom_off);
      const std::uint64_t end = begin + static_cast<std::uint64_t>(records[i].len);
      const auto first = static_cast<std::size_t>((begin + size - 1) / size);
      const auto last = static_cast<std::size_t>(end >= rom_size ? count : end / size);
      for (std::size_t k = unclaimed(next, first); k < last; k = unclaimed(next, k + 1)) {
        full_[k] = i;
        next[k] = k + 1;
      }
    }
  }
}

std::size_t StretchPlan::length(std::size_t index) const {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(stretch_size_, rom_size_ - offset(index)));
}

void StretchPlan::build(std::size_t index, const DiskSet& disks,
                        std::span<std::uint8_t> out) const {
  assert(out.size() == length(index));
  const auto begin = static_cast<std::int64_t>(offset(index));
  const std::size_t full = full_[index];
  if (full == none) {
    std::memset(out.data(), 0, out.size());
  } else {
    apply_to_window(records_[full], disks, begin, out);
  }
  // The records that touch the stretch at its edges, after the one that covers it whole.
  for (const std::vector<std::vector<std::size_t>>& chunk : partial_) {
    for (const std::size_t i : chunk[index]) {
      if (full == none || i > full) apply_to_window(records_[i], disks, begin, out);
    }
  }
}

namespace {

// One run of build_in_stretches: the stretches' slots, the lanes' places, and the loop that
// each thread runs. Stretch k is built in slot k % slots, once every lane is past stretch
// k - slots. A thread takes the work that the lanes wait on first: a lane's next stretch
// when it is built, then the next stretch to build when its slot is free. It waits only while
// another thread works, so that one thread alone does it all in order.
class StretchRun {
 public:
  StretchRun(const StretchPlan& plan, const DiskSet& disks, std::span<const StretchLane> lanes,
             std::size_t slots, const std::atomic<bool>* stop)
      : stop_(stop),
        plan_(plan),
        disks_(disks),
        lanes_(lanes),
        slots_(slots),
        memory_(ByteBuffer::zeroed(slots * plan.length(0), "the image's stretches")),
        lane_next_(lanes.size(), 0),
        lane_busy_(lanes.size(), false),
        built_(slots, false),
        taken_by_(slots, 0) {}

  void work() {
    std::unique_lock lock(mutex_);
    try {
      while (!failed_ && !all_taken() && !(stop_ != nullptr && stop_->load())) {
        if (take_for_a_lane(lock) || build_next(lock)) continue;
        wake_.wait(lock);
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      failed_ = true;
      wake_.notify_all();
      throw;
    }
  }

 private:
  std::span<std::uint8_t> slot(std::size_t k) {
    return memory_.bytes().subspan((k % slots_) * plan_.length(0), plan_.length(k));
  }

  bool all_taken() const {
    return std::all_of(lane_next_.begin(), lane_next_.end(),
                       [&](std::size_t next) { return next == plan_.count(); });
  }

  // Hands a built stretch to an idle lane that waits for it; false when none can go on.
  bool take_for_a_lane(std::unique_lock<std::mutex>& lock) {
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
      const std::size_t k = lane_next_[l];
      if (lane_busy_[l] || k == plan_.count() || k >= next_build_ || !built_[k % slots_]) continue;
      lane_busy_[l] = true;
      lock.unlock();
      lanes_[l](plan_.offset(k), slot(k));
      lock.lock();
      lane_busy_[l] = false;
      ++lane_next_[l];
      if (++taken_by_[k % slots_] == lanes_.size()) {
        built_[k % slots_] = false;
        taken_by_[k % slots_] = 0;
      }
      wake_.notify_all();
      return true;
    }
    return false;
  }

  // Builds the next stretch when its slot is free; false when it is not (or none is left).
  bool build_next(std::unique_lock<std::mutex>& lock) {
    const std::size_t k = next_build_;
    if (k == plan_.count()) return false;
    const std::size_t oldest = *std::min_element(lane_next_.begin(), lane_next_.end());
    if (k >= oldest + slots_) return false;  // its slot still holds a stretch a lane waits on
    ++next_build_;
    lock.unlock();
    plan_.build(k, disks_, slot(k));
    lock.lock();
    built_[k % slots_] = true;
    wake_.notify_all();
    return true;
  }

  const std::atomic<bool>* stop_;
  const StretchPlan& plan_;
  const DiskSet& disks_;
  std::span<const StretchLane> lanes_;
  std::size_t slots_;
  ByteBuffer memory_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t next_build_ = 0;          // the next stretch to build
  std::vector<std::size_t> lane_next_;  // each lane's next stretch
  std::vector<bool> lane_busy_;
  std::vector<bool> built_;            // per slot: holds its stretch, built
  std::vector<std::size_t> taken_by_;  // per slot: how many lanes took its stretch
  bool failed_ = false;
};

}  // namespace

std::size_t stretch_size_for(std::uint64_t rom_size) {
  // At least 32 stretches down to 64 KiB each: a few MiB of image is hashed from the cache.
  std::size_t size = default_stretch_size;
  while (size > (std::size_t{64} << 10) && rom_size < std::uint64_t{32} * size) size /= 2;
  return size;
}

void build_in_stretches(std::span<const Record> records, const DiskSet& disks,
                        std::uint64_t rom_size, std::span<const StretchLane> lanes,
                        const StretchOptions& options) {
  assert(rom_size > 0);
  const StretchPlan plan(
      records, rom_size,
      options.stretch_size != 0 ? options.stretch_size : stretch_size_for(rom_size),
      options.threads);
  const auto threads = static_cast<std::size_t>(std::max(1, options.threads));
  // Two stretches a thread keep the builders ahead of the lanes, and the lanes never idle.
  const std::size_t slots = std::min(plan.count(), std::max<std::size_t>(2, 2 * threads));
  StretchRun run(plan, disks, lanes, slots, options.stop);
  const std::size_t workers = std::min(threads, slots + lanes.size());
  parallel_for(workers, static_cast<int>(workers), [&](std::size_t) { run.work(); });
}

}  // namespace vok
