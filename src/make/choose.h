#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "make/candidates.h"
#include "recipe/recipe.h"

namespace vok {

// No LITERAL record carries more data bytes than this.
constexpr std::uint64_t max_literal_bytes = 4096;

// The cost in recipe bytes of writing image[begin, begin + size) as LITERAL records of at
// most max_literal_bytes each, split from `begin` on.
std::uint64_t literal_stretch_cost(std::uint64_t begin, std::uint64_t size);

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

// The chosen records, held as the pieces they place: smaller than the records themselves
// (64 bytes each; a copy piece may make several), which are made a stretch of pieces at a
// time where they are used.
class ChosenRecords {
 public:
  ChosenRecords(std::span<const std::uint8_t> image, LargeVector<Patch> patches,
                LargeVector<ChosenPiece> pieces)
      : image_(image), patches_(std::move(patches)), pieces_(std::move(pieces)) {}

  std::size_t piece_count() const { return pieces_.size(); }
  // Calls take(record) for each record of pieces [begin, end), in order.
  void for_each_record(std::size_t begin, std::size_t end,
                       const std::function<void(const Record&)>& take) const;
  // Every record, in order.
  std::vector<Record> records() const;

 private:
  template <typename Take>
  void emit(const ChosenPiece& piece, Take& take) const;
  template <typename Take>
  void emit_literal(std::int64_t from, std::int64_t to, Take& take) const;

  std::span<const std::uint8_t> image_;
  LargeVector<Patch> patches_;
  LargeVector<ChosenPiece> pieces_;
};

// Chooses the records that rebuild `image` at the least total cost (the length of their
// printed lines) among the ways the candidates allow: each stretch of the image is placed by
// a part of one candidate, written out as LITERAL bytes, or left to the image's zeros.
// Records come in the order they apply: by image offset, a COPY's patches right after it.
// An image that ends in zeros ends with a LITERAL of no data at its size. LITERAL records
// point into `image`, which must outlive them.
// `progress`, when given, hears the image offset the search has reached.
ChosenRecords choose(std::span<const std::uint8_t> image, Candidates candidates,
                     Progress* progress = nullptr);
// The same, as a list of records.
std::vector<Record> choose_records(std::span<const std::uint8_t> image,
                                   const Candidates& candidates);

}  // namespace vok
