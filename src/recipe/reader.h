// The entry to the recipe reader: recipe text in, a Recipe or the first line's failure out,
// by the full grammar or with the one-pass path for common record lines first.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "recipe/observer.h"
#include "recipe/recipe.h"

namespace vok {

// How record lines are read. The full grammar reads every line. By default the record
// lines of the common shapes (see recipe/fast_record.h) are read in one pass instead, and
// every other line by the full grammar; both ways give the same recipe, or the same
// failure, for any text. The full grammar alone is there to prove that.
enum class LinePath : std::uint8_t { common_shapes_first, full_grammar };

// How a large text is shared out among threads: cut at line feeds into pieces of whole
// lines (cut_at_line_feeds), read side by side on up to `threads` threads and joined in
// order. Nothing that the reading gives depends on either value: the same recipe, the same
// observer calls in the same order, the same first failure.
struct TextSharing {
  int threads = 1;
  // The pieces' least size. 0: chosen from the text's size and the threads, a few pieces a
  // thread, and a text of less than a few MiB read in one piece; tests give a small size to
  // cut small texts.
  std::size_t piece_size = 0;
};

// Reads recipe text (any bytes; invalid UTF-8 becomes U+FFFD). `source` names the text in
// failure messages, in place of a path. Throws Failure (bad_data) at the first line
// that cannot be accepted, with the message "<source>:<line>: <what is wrong>".
// `first_line` is the number of the text's first line (the text being a part of a recipe
// that starts there), for the messages and the records' line numbers.
// With `sharing`, a large text is read on threads; the observer is still called from one
// thread at a time, in line order.
Recipe parse_vok_text(std::string_view bytes, std::string_view source,
                      RecipeObserver* observer = nullptr,
                      LinePath path = LinePath::common_shapes_first, std::uint64_t first_line = 1,
                      const TextSharing& sharing = {});

// parse_vok_text of the recipe held in `bytes`, which a failure keeps alive: the recipe text
// it quotes (up to a whole line) is shared with it rather than copied.
Recipe parse_vok_text(std::shared_ptr<const ByteBuffer> bytes, std::string_view source,
                      RecipeObserver* observer = nullptr, const TextSharing& sharing = {});

class RecipeReader;

// Reads recipe text handed over a piece at a time, as it comes (from a decompressor, say),
// giving what parse_vok_text gives for the whole text: the same records, line numbers,
// observer calls and first failure. Each piece but the last must end with a line feed (a
// piece never splits a line, nor a CR LF). `text_size` is the whole text's size, or a guess.
// `source` and `observer` must outlive the reader.
class PieceReader {
 public:
  PieceReader(std::string_view source, std::size_t text_size, RecipeObserver* observer = nullptr);
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // Reads the next piece. Throws Failure (bad_data) as parse_vok_text does, at the first
  // line that cannot be accepted; the reader is then not to be used again.
  void read(std::string_view piece);
  // The recipe read from all the pieces. REQUIRES: called once, after the last read().
  Recipe finish();

 private:
  std::unique_ptr<RecipeReader> reader_;
};

}  // namespace vok
