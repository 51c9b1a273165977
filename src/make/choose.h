// The choice of `vok make`'s records by dynamic programming over the candidates' prices, held
// as pieces and made into records, pass by pass, in the recipe's order.

#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "make/candidates.h"
#include "make/cost_model.h"
#include "recipe/recipe.h"

namespace vok {

// One stretch of the image as the chooser places it, with what its records need of the
// candidate it came from: LITERAL bytes of the image, part of a copy (then its patches), a
// run of a byte other than 0, or, at the image's end, a LITERAL of no data.
struct ChosenPiece {
  enum class Kind : std::uint8_t { literal, copy, run, image_end };
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t delta = 0;         // copy: disk offset - image offset
  std::uint32_t first_patch = 0;  // copy: patches[first_patch, first_patch + patch_count)
  std::uint32_t patch_count = 0;
  Kind kind = Kind::literal;
  std::uint8_t byte = 0;  // run
  std::uint8_t disk = 0;  // copy: 1 to 8
};

// Which of the chosen records one pass over the pieces gives: all of them; the RLE records;
// the COPY records of one disk; or the LITERAL records whose data size is in [min_size,
// max_size].
struct RecordPass {
  enum class Kind : std::uint8_t { all, run, copy, literal };
  Kind kind = Kind::all;
  int disk = 0;  // copy: 1 to 8
  std::uint64_t min_size = 0;
  std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max();

  bool operator==(const RecordPass&) const = default;
};

// The chosen records, held as the pieces they place: smaller than the records themselves
// (64 bytes each; a copy piece may make several), which are made a stretch of pieces at a
// time where they are used.
class ChosenRecords {
 public:
  ChosenRecords(std::span<const std::uint8_t> image, LargeVector<Patch> patches,
                LargeVector<ChosenPiece> pieces, Objective objective, std::uint64_t cost)
      : image_(image),
        patches_(std::move(patches)),
        pieces_(std::move(pieces)),
        objective_(objective),
        cost_(cost) {}

  std::size_t piece_count() const { return pieces_.size(); }
  // The passes over the pieces that give the records in the recipe's order, one after the
  // other, each in image order. Under Objective::raw one pass, with each COPY's patches right
  // after it. Under Objective::packed the RLE records (the fill under the whole image, if any,
  // first), then the COPY records of disk 1, of disk 2, ... 8, then the LITERAL records: those
  // of each data size from 1 to 16 bytes (the empty one with the 1-byte ones), then the
  // longer ones. Only the fill lies under other records and only the patches over them, so
  // the image is the same; lines of one shape side by side compress better than mixed ones
  // (a COPY's disk_off beside others of its disk, short LITERAL lines of one length).
  std::vector<RecordPass> passes() const;
  // Calls take(record) for each record of pieces [begin, end) that `pass` gives, in order.
  void for_each_record(std::size_t begin, std::size_t end,
                       const std::function<void(const Record&)>& take, RecordPass pass = {}) const;
  // Every record, in the recipe's order.
  std::vector<Record> records() const;
  // The records' total cost under the objective they were chosen for (CostModel's units).
  std::uint64_t cost() const { return cost_; }

 private:
  template <typename Take>
  void emit(const ChosenPiece& piece, Take& take) const;
  template <typename Take>
  void emit_literal(std::int64_t from, std::int64_t to, Take& take) const;

  std::span<const std::uint8_t> image_;
  LargeVector<Patch> patches_;
  LargeVector<ChosenPiece> pieces_;
  Objective objective_;
  std::uint64_t cost_;
};

// Chooses the records that rebuild `image` at the least total cost under `objective` (see
// CostModel) among the ways the candidates allow: each stretch of the image is placed by a
// part of one candidate, written out as LITERAL bytes, or left to the image's zeros.
// An image that ends in zeros ends with a LITERAL of no data at its size. LITERAL records
// point into `image`, which must outlive them. Literal prices are worked out on up to
// `threads` threads; the choice does not depend on their number.
// `progress`, when given, hears the image offset the search has reached.
ChosenRecords choose(std::span<const std::uint8_t> image, Candidates candidates,
                     Objective objective, int threads = 1, ProgressSink* progress = nullptr);
// The same, as a list of records in the recipe's order.
std::vector<Record> choose_records(std::span<const std::uint8_t> image,
                                   const Candidates& candidates, Objective objective);

}  // namespace vok
