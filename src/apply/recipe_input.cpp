// The recipe `vok apply` follows, read (decompressed when in a container) and judged: binary
// data refused, a byte-order mark named in the first line's failure, and a recipe that vok
// make's notes say was cut off refused.

#include "apply/recipe_input.h"

#include <utility>

#include "build/input_kind.h"
#include "build/recipe_file.h"
#include "common/failure.h"

namespace vok {
namespace {

// The reader's failure about the first line, with the advice for a byte-order mark; the
// quoted text (at most that line) is copied.
Failure with_byte_order_mark_advice(const Failure& failure) {
  Failure advised(failure.status(), std::string(failure.before()), failure.quoted(),
                  std::string(failure.after()) + std::string(byte_order_mark_advice), nullptr);
  advised.at_site(failure.site_size());
  return advised;
}

// The failure for a recipe whose notes say it was cut off: about its last line.
Failure cut_off(const MadeNotes& notes) {
  const MadeVerdict verdict = judge_made_recipe({}, notes, 0);
  return Failure(exit_status::bad_data, verdict.line, verdict.message);
}

}  // namespace

RecipeInput read_recipe_input(ByteBuffer stored, const std::string& path, const std::string& name,
                              int threads) {
  ReadRecipeFile read = read_recipe_file(std::move(stored), path, name, nullptr, threads);
  RecipeInput input;
  input.bytes = read.file.text;
  input.container = read.file.container;
  const std::string_view text = input.bytes->text();
  if (read.binary) throw *read.rejected;
  input.notes = read_made_notes(text, threads);
  if (read.rejected) {
    const Failure& failure = *read.rejected;
    // A recipe cut within a line fails there; that it was cut off is the news.
    if (judge_made_recipe(text, input.notes, 0).state == MadeState::cut_off) {
      throw cut_off(input.notes);
    }
    if (!starts_with_byte_order_mark(text) || failure.site_size() == 0 ||
        !std::string_view(failure.before()).substr(0, failure.site_size()).ends_with(":1")) {
      throw failure;
    }
    throw with_byte_order_mark_advice(failure);
  }
  input.recipe = std::move(read.recipe);
  input.made = judge_made_recipe(text, input.notes, input.recipe.records.size());
  if (input.made.state == MadeState::cut_off) throw cut_off(input.notes);
  return input;
}

}  // namespace vok
