// The candidate scan: the image cut into fixed pieces scanned on the threads, runs found
// directly, disk matches looked up in the index, verified, extended and patched, then joined.

#include "make/candidates.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>

#include "common/parallel.h"
#include "make/common_prefix.h"

namespace vok {
namespace {

constexpr std::int64_t piece_size = std::int64_t{1} << 20;  // fixed: the result must not
                                                            // depend on the thread count
constexpr std::int64_t min_run = 12;
constexpr std::int64_t max_back = std::int64_t{1} << 16;
constexpr std::int64_t max_patch = 8;      // differing bytes a copy may step over
constexpr std::int64_t resume_match = 16;  // equal bytes needed after them

struct PieceResult {
  std::vector<Candidate> list;
  std::vector<Patch> patches;
};

class PieceScanner {
 public:
  PieceScanner(std::span<const std::uint8_t> image, const DiskIndex& index, PieceResult& out)
      : image_(image), size_(static_cast<std::int64_t>(image.size())), index_(index), out_(out) {}

  void scan(std::int64_t begin, std::int64_t end);

 private:
  std::int64_t run_end(std::int64_t at, std::int64_t limit) const;
  bool run_starts(std::int64_t at) const {
    return at + min_run <= size_ &&
           image_[static_cast<std::size_t>(at)] == image_[static_cast<std::size_t>(at + 1)] &&
           run_end(at, at + min_run) == at + min_run;
  }
  std::int64_t next_to_try(std::int64_t at, std::int64_t stop) const;
  std::int64_t previous_resumes(std::int64_t at, std::int64_t stop) const;
  bool equal(std::int64_t at, const std::uint8_t* disk, std::int64_t length) const {
    return std::memcmp(image_.data() + at, disk, static_cast<std::size_t>(length)) == 0;
  }
  // The longest candidate through image offset `at` that source (disk d, delta) gives, with
  // patches appended to `patches`; its end is at most `limit`.
  Candidate extend(std::int64_t at, std::size_t d, std::int64_t delta, std::int64_t limit,
                   std::vector<Patch>& patches) const;
  bool try_source(std::int64_t at, std::size_t d, std::int64_t delta, std::int64_t limit,
                  Candidate& best, std::vector<Patch>& best_patches) const;

  std::span<const std::uint8_t> image_;
  std::int64_t size_;
  const DiskIndex& index_;
  PieceResult& out_;
  bool have_previous_ = false;
  std::size_t previous_disk_ = 0;
  std::int64_t previous_delta_ = 0;
  std::int64_t previous_end_ = 0;
};

std::int64_t PieceScanner::run_end(std::int64_t at, std::int64_t limit) const {
  const std::uint8_t byte = image_[static_cast<std::size_t>(at)];
  std::int64_t end = at;
  while (end < limit && image_[static_cast<std::size_t>(end)] == byte) ++end;
  return end;
}

Candidate PieceScanner::extend(std::int64_t at, std::size_t d, std::int64_t delta,
                               std::int64_t limit, std::vector<Patch>& patches) const {
  const std::span<const std::uint8_t> disk = index_.disks()[d].bytes;
  const auto disk_size = static_cast<std::int64_t>(disk.size());
  const std::uint8_t* image = image_.data();
  limit = std::min(limit, disk_size - delta);
  std::int64_t begin = at;
  const std::int64_t back_limit = std::max({std::int64_t{0}, -delta, at - max_back});
  while (begin > back_limit &&
         image[begin - 1] == disk[static_cast<std::size_t>(begin - 1 + delta)]) {
    --begin;
  }
  std::int64_t end = at;
  for (;;) {
    if (end < limit) end += common_prefix(image + end, disk.data() + end + delta, limit - end);
    if (end >= limit) break;
    // A few differing bytes, then the copy goes on: step over them with a patch.
    std::int64_t resume = end + 1;
    for (; resume <= end + max_patch && resume + resume_match <= limit; ++resume) {
      if (equal(resume, disk.data() + resume + delta, resume_match)) break;
    }
    if (resume > end + max_patch || resume + resume_match > limit) break;
    patches.push_back({end, resume});
    end = resume;
  }
  Candidate candidate;
  candidate.begin = begin;
  candidate.end = end;
  candidate.disk = index_.disks()[d].disk;
  candidate.delta = delta;
  return candidate;
}

bool PieceScanner::try_source(std::int64_t at, std::size_t d, std::int64_t delta,
                              std::int64_t limit, Candidate& best,
                              std::vector<Patch>& best_patches) const {
  const std::span<const std::uint8_t> disk = index_.disks()[d].bytes;
  const std::int64_t disk_at = at + delta;
  if (disk_at < 0 || disk_at + static_cast<std::int64_t>(DiskIndex::window) >
                         static_cast<std::int64_t>(disk.size())) {
    return false;
  }
  if (!equal(at, disk.data() + disk_at, DiskIndex::window)) return false;
  std::vector<Patch> patches;
  const Candidate candidate = extend(at, d, delta, limit, patches);
  // Longer wins; on a tie the first found (the previous source, then disk order) stays.
  if (best.end - best.begin >= candidate.end - candidate.begin) return false;
  best = candidate;
  best_patches = std::move(patches);
  return true;
}

// The first offset in [at, stop) where scan() may find something: a run begins, the previous
// source may go on, or the index may hold the window at an offset that is looked up (a
// multiple of the index's image step); `stop` when there is none. Most bytes of an image
// that shares little with the disks end here, so the windows are hashed a batch at a time,
// with the index's filter words fetched for the whole batch before any is read.
// REQUIRES: stop + window <= size_ + 1 (every offset hashed is below stop).
std::int64_t PieceScanner::next_to_try(std::int64_t at, std::int64_t stop) const {
  constexpr std::int64_t batch = 32;
  const auto step = static_cast<std::int64_t>(index_.image_step());
  std::uint64_t hashes[batch];
  while (at < stop) {
    const std::int64_t first = (at + step - 1) / step * step;
    const std::int64_t count = first < stop ? std::min(batch, (stop - first + step - 1) / step) : 0;
    for (std::int64_t i = 0; i < count; ++i) {
      hashes[i] = DiskIndex::hash(image_.data() + first + i * step);
      index_.prefetch(hashes[i]);
    }
    const std::int64_t end = count > 0 ? std::min(stop, first + count * step) : stop;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t looked_up = first + i * step;
      for (; at < looked_up; ++at) {
        if (run_starts(at)) return at;
      }
      if (run_starts(at) || index_.may_hold(hashes[i])) return at;
      ++at;
    }
    for (; at < end; ++at) {
      if (run_starts(at)) return at;
    }
  }
  return stop;
}

// The first offset in [at, stop) within a window past the previous copy's end where the
// previous source matches a window's bytes again; `stop` when there is none.
std::int64_t PieceScanner::previous_resumes(std::int64_t at, std::int64_t stop) const {
  if (!have_previous_) return stop;
  const std::span<const std::uint8_t> disk = index_.disks()[previous_disk_].bytes;
  const auto window = static_cast<std::int64_t>(DiskIndex::window);
  const std::int64_t last =
      std::min({stop, previous_end_ + window,
                static_cast<std::int64_t>(disk.size()) - window - previous_delta_ + 1});
  for (at = std::max(at, -previous_delta_); at < last; ++at) {
    if (equal(at, disk.data() + at + previous_delta_, window)) return at;
  }
  return stop;
}

void PieceScanner::scan(std::int64_t begin, std::int64_t end) {
  const auto window = static_cast<std::int64_t>(DiskIndex::window);
  // Matches stop at the next piece's end; the pieces' candidates are joined afterwards.
  const std::int64_t limit = std::min(size_, end + piece_size);
  std::int64_t at = begin;
  while (at < end) {
    const std::int64_t hashable_end = std::min(end, size_ - window + 1);
    if (at < hashable_end) {
      // Skip to where a run starts, the index may hold the window, or the previous source
      // goes on: nothing is found at the offsets between.
      at = next_to_try(at, previous_resumes(at, hashable_end));
      if (at >= end) break;
    }
    if (run_starts(at)) {
      std::int64_t run_begin = at;
      while (run_begin > begin && image_[static_cast<std::size_t>(run_begin - 1)] ==
                                      image_[static_cast<std::size_t>(at)])
        --run_begin;
      Candidate run;
      run.begin = run_begin;
      run.end = run_end(at, limit);
      run.is_run = true;
      run.byte = image_[static_cast<std::size_t>(at)];
      out_.list.push_back(run);
      at = run.end;
      continue;
    }
    if (at + window > size_) break;
    Candidate best;
    std::vector<Patch> best_patches;
    // The previous source goes on after a few changed bytes more often than not; further
    // on, the index finds it again, and trying it at every byte would cost a miss each.
    if (have_previous_ && at - previous_end_ < window) {
      try_source(at, previous_disk_, previous_delta_, limit, best, best_patches);
    }
    if (best.end - best.begin < window * 4 &&
        at % static_cast<std::int64_t>(index_.image_step()) == 0) {
      index_.lookup(DiskIndex::hash(image_.data() + at), [&](std::size_t d, std::uint64_t off) {
        try_source(at, d, static_cast<std::int64_t>(off) - at, limit, best, best_patches);
      });
    }
    if (best.end <= at) {
      ++at;
      continue;
    }
    best.first_patch = static_cast<std::uint32_t>(out_.patches.size());
    best.patch_count = static_cast<std::uint32_t>(best_patches.size());
    out_.patches.insert(out_.patches.end(), best_patches.begin(), best_patches.end());
    out_.list.push_back(best);
    have_previous_ = true;
    for (std::size_t d = 0; d < index_.disks().size(); ++d) {
      if (index_.disks()[d].disk == best.disk) previous_disk_ = d;
    }
    previous_delta_ = best.delta;
    previous_end_ = best.end;
    at = best.end;
  }
}

// Joins candidates of the same source that overlap or touch (a match cut at a piece's end
// and found again in the next piece), keeping the first one's patches and the second one's
// beyond it.
// Each piece is let go as soon as it is taken, and the joining is done in place: never two
// copies of the candidates at once.
Candidates join(std::vector<PieceResult>& pieces) {
  Candidates all;
  std::size_t total = 0;
  for (const PieceResult& piece : pieces) total += piece.list.size();
  all.list.reserve(total);
  for (PieceResult& piece : pieces) {
    const auto shift = static_cast<std::uint32_t>(all.patches.size());
    for (Candidate c : piece.list) {
      c.first_patch += shift;
      all.list.push_back(c);
    }
    all.patches.insert(all.patches.end(), piece.patches.begin(), piece.patches.end());
    piece = PieceResult{};
  }
  const auto source = [](const Candidate& c) {
    return std::make_tuple(c.is_run, c.byte, c.disk, c.delta);
  };
  std::stable_sort(all.list.begin(), all.list.end(), [&](const Candidate& a, const Candidate& b) {
    return std::make_tuple(source(a), a.begin, a.end) < std::make_tuple(source(b), b.begin, b.end);
  });
  LargeVector<Patch> patches;
  std::size_t kept = 0;  // all.list[0, kept) are the joined candidates
  for (std::size_t i = 0; i < all.list.size(); ++i) {
    const Candidate c = all.list[i];
    if (kept > 0) {
      Candidate& last = all.list[kept - 1];
      if (source(last) == source(c) && c.begin <= last.end) {
        if (c.end <= last.end) continue;
        for (std::uint32_t p = c.first_patch; p < c.first_patch + c.patch_count; ++p) {
          Patch patch = all.patches[p];
          if (patch.end <= last.end) continue;
          patch.begin = std::max(patch.begin, last.end);
          patches.push_back(patch);
          ++last.patch_count;
        }
        last.end = c.end;
        continue;
      }
    }
    Candidate& copy = all.list[kept++];
    copy = c;
    copy.first_patch = static_cast<std::uint32_t>(patches.size());
    patches.insert(patches.end(), all.patches.begin() + c.first_patch,
                   all.patches.begin() + c.first_patch + c.patch_count);
  }
  all.list.resize(kept);
  all.patches = std::move(patches);
  std::stable_sort(all.list.begin(), all.list.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.begin, a.end) < std::tie(b.begin, b.end);
  });
  return all;
}

}  // namespace

Candidates find_candidates(std::span<const std::uint8_t> image, const DiskIndex& index, int threads,
                           ProgressSink* progress) {
  const auto size = static_cast<std::int64_t>(image.size());
  const auto count = static_cast<std::size_t>((size + piece_size - 1) / piece_size);
  std::vector<PieceResult> pieces(count);
  std::atomic<std::uint64_t> scanned{0};
  parallel_for(count, threads, [&](std::size_t i) {
    const std::int64_t begin = static_cast<std::int64_t>(i) * piece_size;
    PieceScanner(image, index, pieces[i]).scan(begin, std::min(size, begin + piece_size));
    const std::uint64_t so_far = scanned +=
        static_cast<std::uint64_t>(std::min(size, begin + piece_size) - begin);
    if (progress != nullptr) progress->update(so_far);
  });
  return join(pieces);
}

}  // namespace vok
