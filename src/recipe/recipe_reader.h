// The reader's state from line to line (RecipeReader), which parse_vok_text and PieceReader
// drive: the grammar in reader.cpp, the reading of a text in pieces side by side in
// side_by_side.cpp. Only those two files include it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/hex_decode.h"
#include "recipe/number.h"
#include "recipe/observer.h"
#include "recipe/reader.h"
#include "recipe/recipe.h"
#include "recipe/text.h"

namespace vok {

// What the reader carries from one line to the next: the line count, the recipe so far (its
// records, its digests, its literal storage), whether the observer asked it to stop, and
// the observer itself. A line is read from nothing else, so a piece of whole lines can be
// read apart and joined after the text before it (read_side_by_side).
class RecipeReader {
 public:
  // The most keys a kind uses (COPY's four).
  static constexpr std::size_t max_keys = 4;

  RecipeReader(std::string_view source, std::shared_ptr<const void> text_owner,
               RecipeObserver* observer, LinePath path, std::uint64_t first_line)
      : source_(source),
        text_owner_(std::move(text_owner)),
        observer_(observer),
        common_shapes_first_(path == LinePath::common_shapes_first),
        line_number_(first_line - 1) {}

  Recipe read(std::string_view text);
  // read() in pieces: reserve() for the whole text's size, read_piece() for each piece in
  // turn (each but the last ending with a line feed), then take().
  void reserve(std::size_t text_size);
  void read_piece(std::string_view text);
  Recipe take() { return std::move(recipe_); }

  // read() of the text whose pieces (cut_at_line_feeds) are `pieces`, read side by side on
  // up to `threads` threads; `texts` receives each piece's text (decode_utf8), which the
  // reading views. Gives what read() gives for the whole text, or throws its failure.
  // REQUIRES: texts.size() == pieces.size(); the texts live while the recipe's failures
  // and the observer's calls may view them (the owner given to the reader keeps them).
  Recipe read_side_by_side(std::span<const std::string_view> pieces, std::span<Utf8Text> texts,
                           int threads);

 private:
  // What a piece read apart from the text before it gave (side_by_side.cpp).
  struct PieceRead;

  // Reads the line that starts at `at`, the one-pass path first; returns the position past
  // its break, or text.size().
  std::size_t read_next_line(std::string_view text, std::size_t at);
  // read_piece() up to the first line that throws: returns where that line starts, with the
  // lines before it counted, or npos when every line was read.
  std::size_t read_up_to_failure(std::string_view text);
  // Reads `text`, a piece that follows what this reader has read, apart, into `piece`.
  void read_apart(std::string_view text, PieceRead& piece) const;
  // Take in what pieces read apart gave, as if this reader had read their text itself:
  // join_whole for pieces read to their ends, on up to `threads` threads; join_failed for a
  // piece with a failing line, `text`, read on from that line as a reading in one piece
  // would. join_apart_from_records takes in a piece's digests, literal storage, observer
  // calls and line count, and gives the lines before it.
  void join_whole(std::span<PieceRead> pieces, int threads);
  void join_failed(PieceRead& piece, std::string_view text);
  std::uint64_t join_apart_from_records(PieceRead& piece);

  // Reads the line that starts at `at` by the full grammar; returns the position past its
  // break, or text.size().
  std::size_t read_line_from(std::string_view text, std::size_t at);
  void read_line(std::string_view line);
  // read_line for a reader with an observer, which decides what follows an unreadable line.
  void read_observed_line(std::string_view line);
  void read_image_digest(std::string_view line);
  void read_disk_digest(std::string_view line);
  void read_record(RecordKind kind, std::string_view line);
  void split_pairs(RecordKind kind, std::string_view line);
  std::string_view value_of(RecordKind kind, std::size_t key) const;
  std::int64_t number_of(RecordKind kind, std::size_t key,
                         NumberForm form = NumberForm::decimal_or_hex) const;
  std::span<const std::uint8_t> data_of(std::size_t key);
  Record record_of(RecordKind kind);
  // Throws the failure of the current line, whose message is `before`, then `quote` (text
  // from the line, if any), then `after`.
  [[noreturn]] void fail(std::string before, std::string_view quote = {},
                         std::string after = {}) const;
  [[noreturn]] void fail_hex_data(std::string_view value, HexDataError error) const;
  void observe_keyword(std::string_view keyword, std::string_view line) const;
  void observe_pairs(RecordKind kind, std::string_view line) const;

  std::string_view source_;
  // Keeps the text alive for the failures that quote it, or null: they then copy what they
  // quote.
  std::shared_ptr<const void> text_owner_;
  RecipeObserver* observer_;
  bool common_shapes_first_;
  std::uint64_t line_number_ = 0;
  bool stopped_ = false;  // the observer asked to stop after an unreadable line
  // The current record line's value for each key of its kind (the last pair counts).
  std::string_view values_[max_keys];
  bool present_[max_keys] = {};
  Recipe recipe_;
};

// The pieces in which parse_vok_text reads `text` side by side, as `sharing` asks: none or
// one for a reading in one piece (one thread, or a text too small to be worth the threads).
std::vector<std::string_view> pieces_to_share(std::string_view text, const TextSharing& sharing);

}  // namespace vok
