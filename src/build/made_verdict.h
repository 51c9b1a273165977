// Whether a recipe is still the text `vok make` wrote, judged from its notes, for `vok check`
// and `vok apply`; in the portable core.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recipe/made_notes.h"

namespace vok {

// Whether a recipe is still the text `vok make` wrote, judged by its notes (made_notes.h).
enum class MadeState {
  not_made,  // no maker line and no end line: an older recipe, or one written by hand
  whole,     // the end line's count and digest are those of the text before it
  cut_off,   // a maker line, but no end line: the text ends before vok make's last line
  edited,    // an end line that the text no longer agrees with
};

struct MadeVerdict {
  MadeState state = MadeState::not_made;
  // cut_off: the last line of the text; edited: the end line's.
  std::uint64_t line = 0;
  // cut_off and edited: what to say, in the tool's voice, without a site.
  std::string message;
};

// The codes `vok check` lists these under.
inline constexpr std::string_view cut_off_code = "cut_off";
inline constexpr std::string_view edited_code = "edited_after_make";

// Judges `text` (a whole recipe, read into `notes`) that holds `records` records (COPY,
// LITERAL and RLE lines). Hashes the text before the end line when there is one.
MadeVerdict judge_made_recipe(std::string_view text, const MadeNotes& notes, std::uint64_t records);

}  // namespace vok
