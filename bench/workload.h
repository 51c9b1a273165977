// Deterministic recipe texts and disk images for the micro-benchmarks: the same seed, the same
// bytes.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok::bench {

// A deterministic recipe text of `records` records, COPY, LITERAL and RLE mixed, all inside
// an image of `rom_size` bytes and eight disks of `disk_size` bytes. The same seed gives the
// same text.
std::string make_recipe_text(std::uint64_t records, std::uint64_t rom_size, std::uint64_t disk_size,
                             std::uint64_t seed);

// A deterministic disk image of `size` bytes.
std::vector<std::uint8_t> make_disk(std::uint64_t size, std::uint64_t seed);

}  // namespace vok::bench
