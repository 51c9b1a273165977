// The reader's hot loops over the recipe's bytes, finding where a line ends and counting line
// feeds, in their SSE2 and plain forms.

#pragma once

#include <cstddef>
#include <string_view>

namespace vok {

// The reader's one hot loop over the recipe's bytes: finding where the next line ends.

// The first position from `at` on whose byte is an ASCII line break (0x0A to 0x0D, 0x1C to
// 0x1E) or a byte of a non-ASCII character (0x80 and up), or text.size(). Where the
// processor has SSE2 it looks at sixteen bytes at a time; elsewhere, and for the tail,
// find_break_or_non_ascii_plainly gives the same answer byte by byte.
std::size_t find_break_or_non_ascii(std::string_view text, std::size_t at);
std::size_t find_break_or_non_ascii_plainly(std::string_view text, std::size_t at);

// The number of line feeds (0x0A) in `text`: sixteen bytes at a time where the processor has
// SSE2, byte by byte (count_line_feeds_plainly) elsewhere and for the tail.
std::size_t count_line_feeds(std::string_view text);
std::size_t count_line_feeds_plainly(std::string_view text);

}  // namespace vok
