#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// One finding of `vok check` about the recipe, printed as compilers print theirs:
// "<recipe>:<line>: warning: <message>" (or "<recipe>: warning: ..." when it concerns the
// whole recipe).
struct Diagnostic {
  std::uint64_t line = 0;  // 1-based recipe line, or 0 for the recipe as a whole
  std::string code;        // a stable name for scripts: "repeated_key", "hidden_record", ...
  std::string message;
};

using Diagnostics = std::vector<Diagnostic>;

// Sorts by line, findings about the whole recipe last; findings of one line keep their order.
void sort_by_line(Diagnostics& diagnostics);

// `text` cut to about `limit` bytes (at a character boundary) with "..." when longer, so that
// a long value (a LITERAL's data) keeps a message on one readable line.
// REQUIRES: `text` is well-formed UTF-8.
std::string excerpt(std::string_view text, std::size_t limit = 72);

// excerpt(text, limit) in single quotes.
std::string quoted_excerpt(std::string_view text, std::size_t limit = 72);

}  // namespace vok
