// Inputs of the wrong kind told from their bytes, shared by `vok apply` and `vok check`.

#pragma once

// Inputs of the wrong kind, told from their bytes, so that a mistake is named as such rather
// than reported as a line that cannot be read or a digest that does not match: a binary file
// given as the recipe, a recipe saved with a byte-order mark, a compressed file or the image
// itself given as a disk.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "recipe/recipe.h"

namespace vok {

// "xz", "zstd" or "gzip" when `bytes` start with that container's magic bytes (container_of),
// else empty.
std::string_view compression_of(std::span<const std::uint8_t> bytes);

// The one rule for a recipe that is binary data rather than a recipe with a wrong line: the
// reader rejects its very first line (`first_unreadable`, 1-based, is the first line it
// cannot accept; 0 for none) and its first 4 KiB hold a NUL byte, which recipe text has
// none of and nearly every binary file has there. A recipe that starts with lines the reader
// accepts keeps its messages, whatever NUL bytes a later line holds.
bool is_binary_data(std::string_view text, std::uint64_t first_unreadable);
// The same, for text that the reader without an observer rejected: its first line is read
// again (only when a NUL byte lies in the first 4 KiB) to learn whether it is unreadable.
bool rejected_text_is_binary(std::string_view text);
inline constexpr std::string_view binary_recipe_message = "not a recipe: it holds binary data";
// The failure (bad_data) for a recipe named `name` that is binary data:
// "<name>: not a recipe: it holds binary data", its site the name.
Failure binary_recipe_failure(const std::string& name);

// True when `text` starts with the UTF-8 byte-order mark, which makes the first line one
// the reader rejects.
bool starts_with_byte_order_mark(std::string_view text);
// Added to the first line's failure when the text starts with one.
inline constexpr std::string_view byte_order_mark_advice =
    "; the file starts with a byte-order mark: save it without one";

// What a disk whose digest is not the listed one turns out to be, when its bytes tell.
enum class WrongDisk {
  unknown,     // nothing tells: a damaged or different disk
  other_disk,  // its digest is the one listed for another disk
  image,       // its digest is the recipe's ROM_SHA256
  compressed,  // it starts as a compressed file does
};

struct DiskMismatch {
  WrongDisk kind = WrongDisk::unknown;
  std::int64_t listed_as = 0;    // other_disk: that disk's number
  std::string_view compression;  // compressed: "xz", "zstd" or "gzip"
};

// Explains disk `disk` of `recipe`, whose bytes `bytes` have the digest `actual`, which is
// not the one listed for it.
DiskMismatch explain_disk_mismatch(const Recipe& recipe, int disk, std::string_view actual,
                                   std::span<const std::uint8_t> bytes);

// What the verdicts say after "FAILED; ": "this is the disk listed as disk 2", "this is the
// image, not a disk", "this is an xz-compressed file, not a disk image"; empty for unknown.
std::string mismatch_reason(const DiskMismatch& mismatch);

// The word a JSON report gives the kind: null for unknown (as an empty view), "disk",
// "image", or the compression's name.
std::string_view wrong_disk_name(const DiskMismatch& mismatch);

}  // namespace vok
