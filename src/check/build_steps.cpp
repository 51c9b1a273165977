#include "check/build_steps.h"

#include "build/assemble.h"
#include "build/digest.h"
#include "build/disks.h"
#include "build/image_size.h"
#include "common/failure.h"

namespace vok {
std::optional<std::int64_t> checked_image_size(const Recipe& recipe, Diagnostics& errors) {
  try {
    return compute_image_size(recipe.records);
  } catch (const Failure&) {
    // Rare: size each record alone to list every one that the build stops on.
  }
  for (const Record& record : recipe.records) {
    try {
      compute_image_size(std::span(&record, 1));
    } catch (const Failure& failure) {
      // The failure says what is wrong; the Diagnostic carries the line apart.
      errors.push_back({record.line, "bad_record", failure.message()});
    }
  }
  return std::nullopt;
}

DiskSet load_check_disks(std::span<const std::string> paths) { return load_disks(paths); }

Image rebuild_image(const Recipe& recipe, const DiskSet& disks, std::int64_t rom_size) {
  return assemble_image(recipe.records, disks, rom_size, false);
}

std::string digest_of(std::span<const std::uint8_t> bytes) { return sha256(bytes); }

}  // namespace vok
