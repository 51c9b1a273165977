// The verdict on a recipe's notes: its end line's record count and digest compared with the
// text before it, and the words for a recipe cut off or edited.

#include "build/made_verdict.h"

#include "build/sha256.h"
#include "common/format.h"

namespace vok {
namespace {

constexpr std::string_view changed = "the recipe was changed after vok make wrote it: ";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

MadeVerdict edited(std::uint64_t line, const std::string& why) {
  return {MadeState::edited, line, std::string(changed) + why};
}

}  // namespace

MadeVerdict judge_made_recipe(std::string_view text, const MadeNotes& notes,
                              std::uint64_t records) {
  if (!notes.end) {
    if (!notes.maker_version) return {};
    return {MadeState::cut_off, notes.last_line,
            "the recipe ends here without its end line: it was cut off"};
  }
  const EndNote& end = *notes.end;
  if (end.records != records) {
    return edited(end.line, "its end line counts " + counted(end.records, "record", "records") +
                                ", it holds " + group_thousands(records));
  }
  if (sha256(bytes_of(text.substr(0, end.offset))) != end.digest) {
    return edited(end.line, "the text before its end line is not the text it was made with");
  }
  if (end.text_after) return edited(end.line, "lines follow its end line");
  return {MadeState::whole, end.line, ""};
}

}  // namespace vok
