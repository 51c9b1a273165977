// The read-back of the recipe `vok make` printed, rebuilt window by window through the reader
// and the assembly and compared with the image before the recipe is kept.

#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "common/images.h"

namespace vok {

// Reads `text` back with the recipe reader and rebuilds the image from it with the image
// assembly, window by window, comparing each window with `image`: never a second buffer of
// the image's size, nor all the records at once. The text is read in pieces of whole lines.
// `sections` are the offsets in `text` where a new section begins (the first begins at 0);
// each section must place its records in image order (each record starting at or after the
// start of the one before it in the section), as `vok make` writes them; anything else is
// reported as a difference. Each window gets the records of each section in turn, which is
// the order in which the whole text applies them to it.
// Throws Failure (software, "internal error: ...; nothing was written") on any difference,
// including a size other than the image's, and whatever the reader or assembly throws.
// The text is parsed on up to `threads` threads, a piece each; the result and the failure
// reported do not depend on their number.
// `checked`, when given, hears how many bytes of the text have been read back so far.
void check_made_recipe(std::string_view text, std::span<const std::size_t> sections,
                       std::span<const std::uint8_t> image, const DiskSet& disks,
                       std::uint64_t window_size = std::uint64_t{32} << 20, int threads = 1,
                       const std::function<void(std::size_t)>& checked = {});

}  // namespace vok
