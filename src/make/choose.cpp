// The chooser: breakpoints from the candidates, the cheapest path by dynamic programming over
// their prices, and the chosen pieces made into records a pass at a time.

#include "make/choose.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>

#include "common/build_options.h"
#include "recipe/writer.h"

namespace vok {
namespace {

constexpr std::uint64_t infinite = std::numeric_limits<std::uint64_t>::max() / 4;
constexpr std::size_t max_targets = 32;  // breakpoints tried inside one candidate from a start

// How the best way to a breakpoint ended.
struct Step {
  std::uint32_t from = 0;       // breakpoint where the last piece began
  std::int32_t candidate = -1;  // the piece's candidate, or -1 for literal bytes
};

// Frees the memory of `v` (clear() keeps it).
template <typename T>
void release(LargeVector<T>& v) {
  LargeVector<T>().swap(v);
}

// The byte that the image is best filled with before anything is placed on it, under the
// packed objective: 0 (the image's own zeros, no record) unless long runs of another byte
// outnumber those of zeros, when one RLE line under the whole image spares one for each.
std::uint8_t background_byte(const Candidates& candidates) {
  constexpr std::int64_t long_run = 256;
  std::array<std::uint64_t, 256> runs{};
  for (const Candidate& c : candidates.list) {
    if (c.is_run && c.end - c.begin >= long_run) ++runs[c.byte];
  }
  const auto most =
      static_cast<std::size_t>(std::max_element(runs.begin(), runs.end()) - runs.begin());
  return runs[most] > runs[0] + 1 ? static_cast<std::uint8_t>(most) : 0;
}

// The stretches of the image that long candidates cover, joined: LITERAL bytes there are
// unlikely.
std::vector<ImageRange> surely_placed(const Candidates& candidates) {
  constexpr std::int64_t long_candidate = 256;
  std::vector<ImageRange> placed;
  for (const Candidate& c : candidates.list) {
    if (c.end - c.begin < long_candidate) continue;
    if (!placed.empty() && c.begin <= placed.back().end) {
      placed.back().end = std::max(placed.back().end, c.end);
    } else {
      placed.push_back({c.begin, c.end});
    }
  }
  return placed;
}

class Chooser {
 public:
  Chooser(std::span<const std::uint8_t> image, const Candidates& candidates, CostModel model,
          int threads, ProgressSink* progress)
      : image_(image),
        candidates_(candidates),
        model_(model),
        threads_(threads),
        progress_(progress) {}

  // The cheapest pieces, first to last.
  LargeVector<ChosenPiece> run();
  // The cost of the pieces run() gave.
  std::uint64_t cost() const { return cost_; }

 private:
  // One step of the cheapest path: the pieces [points_[from], points_[to]) by `candidate`,
  // or by LITERAL bytes (-1).
  struct PathStep {
    std::uint32_t from;
    std::uint32_t to;
    std::int32_t candidate;
  };

  void collect_breakpoints();
  void price_literal_bytes();
  void search();
  LargeVector<PathStep> cheapest_path();
  LargeVector<ChosenPiece> pieces_of(const LargeVector<PathStep>& path) const;
  std::uint64_t piece_cost(const Candidate& c, std::int64_t from, std::int64_t to) const;
  void relax_from(std::size_t j, const std::vector<std::uint32_t>& active);
  std::uint64_t literal_cost_between(std::size_t start, std::size_t j) const;

  std::span<const std::uint8_t> image_;
  const Candidates& candidates_;
  CostModel model_;
  int threads_;
  ProgressSink* progress_;
  std::uint64_t cost_ = 0;
  std::uint8_t background_ = 0;  // runs of it need no record
  LargeVector<std::int64_t> points_;
  LargeVector<std::uint64_t> byte_costs_;  // packed: literal_byte_costs at each breakpoint
  LargeVector<std::uint64_t> closed_;
  LargeVector<Step> closed_step_;
};

void Chooser::collect_breakpoints() {
  points_ = {0, static_cast<std::int64_t>(image_.size())};
  for (const Candidate& c : candidates_.list) {
    points_.push_back(c.begin);
    points_.push_back(c.end);
  }
  if (model_.objective() == Objective::packed) {
    // A copy may also end where a patch begins, or start where one ends, and leave the
    // changed bytes to the LITERAL bytes beside them.
    for (const Patch& patch : candidates_.patches) {
      points_.push_back(patch.begin);
      points_.push_back(patch.end);
    }
  }
  std::sort(points_.begin(), points_.end());
  points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
}

std::uint64_t Chooser::piece_cost(const Candidate& c, std::int64_t from, std::int64_t to) const {
  const auto len = static_cast<std::uint64_t>(to - from);
  if (c.is_run) {
    return c.byte == background_ ? 0 : model_.rle(static_cast<std::uint64_t>(from), c.byte, len);
  }
  std::uint64_t cost = model_.copy(static_cast<std::uint64_t>(from), c.disk,
                                   static_cast<std::uint64_t>(from + c.delta), len);
  const Patch* first = candidates_.patches.data() + c.first_patch;
  const Patch* last = first + c.patch_count;
  first = std::lower_bound(first, last, from,
                           [](const Patch& p, std::int64_t at) { return p.end <= at; });
  for (const Patch* p = first; p != last && p->begin < to; ++p) {
    const std::int64_t begin = std::max(p->begin, from);
    const std::int64_t end = std::min(p->end, to);
    cost +=
        model_.patch(static_cast<std::uint64_t>(begin), static_cast<std::uint64_t>(end - begin));
  }
  return cost;
}

std::uint64_t Chooser::literal_cost_between(std::size_t start, std::size_t j) const {
  const std::uint64_t bytes = byte_costs_.empty() ? 0 : byte_costs_[j] - byte_costs_[start];
  return model_.literal_stretch(static_cast<std::uint64_t>(points_[start]),
                                static_cast<std::uint64_t>(points_[j] - points_[start]), bytes);
}

void Chooser::relax_from(std::size_t j, const std::vector<std::uint32_t>& active) {
  const std::int64_t from = points_[j];
  for (const std::uint32_t index : active) {
    const Candidate& c = candidates_.list[index];
    const auto end_at = static_cast<std::size_t>(
        std::lower_bound(points_.begin() + static_cast<std::ptrdiff_t>(j), points_.end(), c.end) -
        points_.begin());
    const auto relax = [&](std::size_t k) {
      const std::uint64_t cost = closed_[j] + piece_cost(c, from, points_[k]);
      if (cost < closed_[k]) {
        closed_[k] = cost;
        closed_step_[k] = {static_cast<std::uint32_t>(j), static_cast<std::int32_t>(index)};
      }
    };
    for (std::size_t k = j + 1; k < end_at && k <= j + max_targets; ++k) relax(k);
    relax(end_at);
  }
}

// The phases: the points where a piece may begin or end, the LITERAL price of each byte
// (packed), the cheapest cost of reaching each point, the path that gives it, its pieces.
LargeVector<ChosenPiece> Chooser::run() {
  collect_breakpoints();
  price_literal_bytes();
  search();
  const LargeVector<PathStep> path = cheapest_path();
  return pieces_of(path);
}

void Chooser::price_literal_bytes() {
  if (model_.objective() != Objective::packed) return;
  byte_costs_ = literal_byte_costs(image_, points_, surely_placed(candidates_), threads_);
  background_ = background_byte(candidates_);
}

// closed_[j]: the least cost of pieces covering [0, points_[j]), reached by closed_step_[j].
void Chooser::search() {
  const std::size_t count = points_.size();
  closed_.assign(count, infinite);
  closed_step_.assign(count, Step{});
  closed_[0] = 0;
  std::vector<std::uint32_t> active;
  std::size_t next_candidate = 0;
  std::uint32_t open_start = 0;  // where the cheapest literal stretch open at j began
  for (std::size_t j = 0; j < count; ++j) {
    if (j > 0) {
      // A literal stretch reaching points_[j]: the one open before, or one begun at j - 1.
      const auto cost_from = [&](std::uint32_t start) {
        return closed_[start] + literal_cost_between(start, j);
      };
      const auto previous = static_cast<std::uint32_t>(j - 1);
      if (cost_from(previous) <= cost_from(open_start)) open_start = previous;
      const std::uint64_t literal = cost_from(open_start);
      if (literal < closed_[j]) {
        closed_[j] = literal;
        closed_step_[j] = {open_start, -1};
      }
    }
    const std::int64_t at = points_[j];
    std::erase_if(active, [&](std::uint32_t i) { return candidates_.list[i].end <= at; });
    while (next_candidate < candidates_.list.size() &&
           candidates_.list[next_candidate].begin <= at) {
      if (candidates_.list[next_candidate].end > at)
        active.push_back(static_cast<std::uint32_t>(next_candidate));
      ++next_candidate;
    }
    relax_from(j, active);
    if (progress_ != nullptr && j % 4096 == 0) progress_->update(static_cast<std::uint64_t>(at));
  }
}

// The path, last piece first; the search's costs are let go before the pieces are made.
LargeVector<Chooser::PathStep> Chooser::cheapest_path() {
  const std::size_t count = points_.size();
  LargeVector<PathStep> path;
  for (std::size_t k = count - 1; k > 0; k = closed_step_[k].from) {
    path.push_back(
        {closed_step_[k].from, static_cast<std::uint32_t>(k), closed_step_[k].candidate});
  }
  cost_ = closed_[count - 1];
  if (background_ != 0) cost_ += model_.rle(0, background_, image_.size());  // the fill
  release(closed_);
  release(closed_step_);
  release(byte_costs_);
  return path;
}

LargeVector<ChosenPiece> Chooser::pieces_of(const LargeVector<PathStep>& path) const {
  LargeVector<ChosenPiece> pieces;
  if (background_ != 0) {  // one RLE under everything, sizing the image
    ChosenPiece fill;
    fill.to = static_cast<std::int64_t>(image_.size());
    fill.kind = ChosenPiece::Kind::run;
    fill.byte = background_;
    pieces.push_back(fill);
  }
  bool ends_in_zeros = false;
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    ChosenPiece piece;
    piece.from = points_[step->from];
    piece.to = points_[step->to];
    ends_in_zeros = false;
    if (step->candidate >= 0) {
      const Candidate& c = candidates_.list[static_cast<std::size_t>(step->candidate)];
      if (c.is_run && c.byte == background_) {  // the image's zeros, or the fill: no record
        ends_in_zeros = background_ == 0;
        continue;
      }
      piece.kind = c.is_run ? ChosenPiece::Kind::run : ChosenPiece::Kind::copy;
      piece.byte = c.byte;
      piece.disk = static_cast<std::uint8_t>(c.disk);
      piece.delta = c.delta;
      piece.first_patch = c.first_patch;
      piece.patch_count = c.patch_count;
    }
    pieces.push_back(piece);
  }
  if (ends_in_zeros) {
    const auto size = static_cast<std::int64_t>(image_.size());
    ChosenPiece end;
    end.from = end.to = size;
    end.kind = ChosenPiece::Kind::image_end;
    pieces.push_back(end);
  }
  return pieces;
}

}  // namespace

template <typename Take>
void ChosenRecords::emit_literal(std::int64_t from, std::int64_t to, Take& take) const {
  for (std::int64_t at = from; at < to; at += static_cast<std::int64_t>(max_literal_bytes)) {
    const std::int64_t end = std::min(to, at + static_cast<std::int64_t>(max_literal_bytes));
    take(Record::literal_of(
        at, image_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at))));
  }
}

template <typename Take>
void ChosenRecords::emit(const ChosenPiece& piece, Take& take) const {
  const std::int64_t from = piece.from;
  const std::int64_t to = piece.to;
  switch (piece.kind) {
    case ChosenPiece::Kind::image_end:
      return take(Record::literal_of(from, {}));
    case ChosenPiece::Kind::literal:
      return emit_literal(from, to, take);
    case ChosenPiece::Kind::run:
      return take(Record::rle(from, piece.byte, to - from));
    case ChosenPiece::Kind::copy:
      break;
  }
  take(Record::copy(from, piece.disk, from + piece.delta, to - from));
  for (std::uint32_t p = piece.first_patch; p < piece.first_patch + piece.patch_count; ++p) {
    const Patch& patch = patches_[p];
    const std::int64_t begin = std::max(patch.begin, from);
    const std::int64_t end = std::min(patch.end, to);
    if (begin < end) emit_literal(begin, end, take);
  }
}

std::vector<RecordPass> ChosenRecords::passes() const {
  using Kind = RecordPass::Kind;
  if (objective_ == Objective::raw) return {RecordPass{}};
  constexpr std::uint64_t grouped_sizes = 16;  // LITERAL lines of 1 to 16 bytes, by size
  std::vector<RecordPass> passes{{Kind::run}};
  for (int disk = 1; disk <= static_cast<int>(disk_count); ++disk) {
    passes.push_back({Kind::copy, disk});
  }
  passes.push_back({Kind::literal, 0, 0, 1});
  for (std::uint64_t size = 2; size <= grouped_sizes; ++size) {
    passes.push_back({Kind::literal, 0, size, size});
  }
  passes.push_back({Kind::literal, 0, grouped_sizes + 1});
  return passes;
}

void ChosenRecords::for_each_record(std::size_t begin, std::size_t end,
                                    const std::function<void(const Record&)>& take,
                                    RecordPass pass) const {
  using Kind = RecordPass::Kind;
  if (pass.kind == Kind::all) {
    for (std::size_t i = begin; i < end; ++i) emit(pieces_[i], take);
    return;
  }
  const RecordKind wanted = pass.kind == Kind::run    ? RecordKind::RLE
                            : pass.kind == Kind::copy ? RecordKind::COPY
                                                      : RecordKind::LITERAL;
  // The pieces below are those of the pass's kind (and disk), or copies with patches for a
  // LITERAL pass; what they give beside the pass's records is left out here.
  const auto take_pass = [&](const Record& record) {
    if (record.kind != wanted) return;
    const auto size = static_cast<std::uint64_t>(record.len);
    if (wanted == RecordKind::LITERAL && (size < pass.min_size || size > pass.max_size)) return;
    take(record);
  };
  for (std::size_t i = begin; i < end; ++i) {
    const ChosenPiece& piece = pieces_[i];
    // Pieces that give nothing to this pass are passed over without making their records.
    const bool gives = pass.kind == Kind::literal
                           ? piece.kind != ChosenPiece::Kind::run &&
                                 (piece.kind != ChosenPiece::Kind::copy || piece.patch_count > 0)
                       : pass.kind == Kind::run
                           ? piece.kind == ChosenPiece::Kind::run
                           : piece.kind == ChosenPiece::Kind::copy && piece.disk == pass.disk;
    if (gives) emit(piece, take_pass);
  }
}

std::vector<Record> ChosenRecords::records() const {
  std::vector<Record> all;
  for (const RecordPass pass : passes()) {
    for_each_record(
        0, pieces_.size(), [&](const Record& record) { all.push_back(record); }, pass);
  }
  return all;
}

ChosenRecords choose(std::span<const std::uint8_t> image, Candidates candidates,
                     Objective objective, int threads, ProgressSink* progress) {
  Chooser chooser(image, candidates, CostModel(objective), threads, progress);
  LargeVector<ChosenPiece> pieces = chooser.run();
  release(candidates.list);  // the pieces hold what they need of it
  return ChosenRecords(image, std::move(candidates.patches), std::move(pieces), objective,
                       chooser.cost());
}

std::vector<Record> choose_records(std::span<const std::uint8_t> image,
                                   const Candidates& candidates, Objective objective) {
  return choose(image, candidates, objective).records();
}

}  // namespace vok
