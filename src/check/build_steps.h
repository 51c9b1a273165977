#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "check/diagnostic.h"
#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// The one place where `vok check` calls apply-vok's build, so that it sizes, loads,
// assembles and hashes exactly as apply-vok does.

// The image size apply-vok computes, or nullopt when it would stop while sizing; then each
// record it would stop on is appended to `errors` (with apply-vok's message).
std::optional<std::int64_t> checked_image_size(const Recipe& recipe, Diagnostics& errors);

// The eight disks, read whole as apply-vok reads them. Throws Failure (no_input) as
// load_disks does. REQUIRES: paths.size() == 8.
DiskSet load_check_disks(std::span<const std::string> paths);

// The image apply-vok would write, in memory. REQUIRES: rom_size is the recipe's size and no
// record would stop the build (see record_errors). Throws Failure (no_memory).
Image rebuild_image(const Recipe& recipe, const DiskSet& disks, std::int64_t rom_size);

// The SHA-256 digest text of `bytes`, as apply-vok reports it.
std::string digest_of(std::span<const std::uint8_t> bytes);

}  // namespace vok
