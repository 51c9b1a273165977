// Text shown on a terminal, as a pure transform: the escaping of controls, invisible
// characters and bytes that are not UTF-8, and the cut of a long quoted token.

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

// `message` with the text it quotes, message[at, at + size), cut to its first
// `max_characters` characters when longer: "…" ends the cut text, and "[1234 more
// characters]" follows it, after the closing quote when one follows the text. The rest of
// the message (the reason) stays whole. REQUIRES: at + size <= message.size().
std::string cut_quoted(std::string_view message, std::size_t at, std::size_t size,
                       std::size_t max_characters = 80);

// The same for a message in three pieces, before + quoted + after, with `quoted` the text it
// quotes: only what is shown of it is copied.
std::string cut_quoted(std::string_view before, std::string_view quoted, std::string_view after,
                       std::size_t max_characters = 80);

}  // namespace vok
