#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vok {

// A line as it may be shown on a terminal: text from a recipe or a path can hold bytes that
// a terminal obeys (ESC and the other controls), or characters that it shows as nothing.
// Those are written out as escapes: C0 controls, DEL and NUL as "\x1b", C1 controls
// (U+0080 to U+009F) as "\u009b", invisible format characters (general category Cf, such
// as U+FEFF and U+200B) and the line and paragraph separators as "\ufeff" (or "\U000e0001"
// past U+FFFF), bytes that are not UTF-8 as "\xff". Everything else, the backslash included,
// stays as it is. A line of more than `max_characters` characters (an escape counts as the
// one character it stands for) is cut there with a note: "… [1234 more characters]".
std::string escape_for_terminal(std::string_view line, std::size_t max_characters = 200);

}  // namespace vok
