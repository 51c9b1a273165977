// Recipe text cut at line feeds into pieces of whole lines, for threads that read the pieces
// side by side.

#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vok {

// `text` cut into pieces of whole lines: each of at least `size` bytes (but the last, which
// holds what is left), each cut just after a line feed. A line feed always ends a line, so a
// cut never falls inside a line, nor between the CR and the LF of a CR LF, nor inside a
// UTF-8 sequence: each piece reads, decodes and counts its lines as it does within the whole
// text. Empty text gives no piece; a text without a line feed after `size` bytes, one piece.
// The pieces are views of `text`.
std::vector<std::string_view> cut_at_line_feeds(std::string_view text, std::size_t size);

}  // namespace vok
