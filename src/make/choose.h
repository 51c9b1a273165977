#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "make/candidates.h"
#include "recipe/recipe.h"

namespace vok {

// No LITERAL record carries more data bytes than this.
constexpr std::uint64_t max_literal_bytes = 4096;

// The cost in recipe bytes of writing image[begin, begin + size) as LITERAL records of at
// most max_literal_bytes each, split from `begin` on.
std::uint64_t literal_stretch_cost(std::uint64_t begin, std::uint64_t size);

// Chooses the records that rebuild `image` at the least total cost (the length of their
// printed lines) among the ways the candidates allow: each stretch of the image is placed by
// a part of one candidate, written out as LITERAL bytes, or left to the image's zeros.
// Records come in the order they apply: by image offset, a COPY's patches right after it.
// An image that ends in zeros ends with a LITERAL of no data at its size. LITERAL records
// point into `image`, which must outlive them.
std::vector<Record> choose_records(std::span<const std::uint8_t> image,
                                   const Candidates& candidates);

}  // namespace vok
