// A large recipe text read in pieces side by side: each piece of whole lines read apart, then
// joined in order into what one reader of the whole text would have made.
//
// A line is read from its own text alone, given what the reader carries from line to line
// (recipe_reader.h): the line count, the recipe so far, whether the observer asked to stop,
// and the observer. A piece read apart, numbered from 1, differs from its reading in the
// whole text only in those, and the join restores each:
//   - the line count: the piece's records and calls are numbered on by the lines before it;
//   - the recipe: records appended in order, the last image digest counting, each disk's
//     digest set in the order of first naming (ExpectedDisks::set keeps the place and line
//     of a number already named and takes the later digest), the literal storage kept;
//   - the observer: a piece hears through ObservedCalls, told again after the text before;
//   - the first failing line: a piece stops before it, and the joining reader, which has
//     read all the text before, reads the piece on from there itself. It fails there with
//     the one message a reading in one piece gives, or, with an observer that reads on,
//     goes on as that reading would, stopping where the observer asks.
// The first piece is read by the joining reader itself, at the same time as the others.

#include <algorithm>
#include <exception>

#include "common/failure.h"
#include "common/parallel.h"
#include "recipe/observed_calls.h"
#include "recipe/recipe_reader.h"
#include "recipe/text_pieces.h"

namespace vok {
namespace {

// A text below this is read in one piece unless a piece size is asked for: starting the
// threads would cost about what they save.
constexpr std::size_t least_shared_text = std::size_t{4} << 20;
// The reader's own pieces: a few a thread, so that a thread slowed by other work leaves
// little for the others to wait for, and each at least this large.
constexpr std::size_t least_piece = std::size_t{1} << 20;
constexpr std::size_t pieces_per_thread = 2;

}  // namespace

struct RecipeReader::PieceRead {
  Recipe recipe;  // its line numbers counted from the piece's first line as 1
  std::uint64_t lines = 0;
  // Where the first line that threw starts (its lines before are `lines`), or npos.
  std::size_t failed_at = std::string_view::npos;
  ObservedCalls calls;       // with an observer
  std::exception_ptr error;  // what else the reading threw
};

std::vector<std::string_view> pieces_to_share(std::string_view text, const TextSharing& sharing) {
  if (sharing.threads <= 1) return {};
  std::size_t size = sharing.piece_size;
  if (size == 0) {
    if (text.size() < least_shared_text) return {};
    const auto pieces = static_cast<std::size_t>(sharing.threads) * pieces_per_thread;
    size = std::max(least_piece, text.size() / pieces);
  }
  return cut_at_line_feeds(text, size);
}

Recipe RecipeReader::read_side_by_side(std::span<const std::string_view> pieces,
                                       std::span<Utf8Text> texts, int threads) {
  std::size_t text_size = 0;
  for (const std::string_view piece : pieces) text_size += piece.size();
  reserve(text_size);
  std::vector<PieceRead> reads(pieces.size());
  parallel_for(pieces.size(), threads, [&](std::size_t i) {
    try {
      texts[i] = decode_utf8(pieces[i]);
      if (i == 0) {
        read_piece(texts[0].view());
      } else {
        read_apart(texts[i].view(), reads[i]);
      }
    } catch (...) {
      reads[i].error = std::current_exception();
    }
  });
  if (reads[0].error) std::rethrow_exception(reads[0].error);
  // Each run of pieces read whole is joined at once, then the piece that ends it, which the
  // reading goes on with from its failing line.
  for (std::size_t i = 1; i < pieces.size() && !stopped_;) {
    std::size_t end = i;
    while (end < pieces.size() && !reads[end].error &&
           reads[end].failed_at == std::string_view::npos) {
      ++end;
    }
    join_whole(std::span(reads).subspan(i, end - i), threads);
    if (end == pieces.size()) break;
    if (reads[end].error) std::rethrow_exception(reads[end].error);
    join_failed(reads[end], texts[end].view());
    i = end + 1;
  }
  return take();
}

void RecipeReader::read_apart(std::string_view text, PieceRead& piece) const {
  RecipeReader reader(source_, nullptr, observer_ != nullptr ? &piece.calls : nullptr,
                      common_shapes_first_ ? LinePath::common_shapes_first : LinePath::full_grammar,
                      1);
  reader.reserve(text.size());
  piece.failed_at = reader.read_up_to_failure(text);
  piece.lines = reader.line_number_;
  piece.recipe = reader.take();
}

// Everything but the records, which join_whole and join_failed append.
std::uint64_t RecipeReader::join_apart_from_records(PieceRead& piece) {
  const std::uint64_t lines_before = line_number_;
  Recipe& read = piece.recipe;
  if (read.expected_rom) recipe_.expected_rom = std::move(read.expected_rom);
  const ExpectedDisks& disks = read.expected_disks;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const auto& [disk, digest] = disks.entries()[i];
    recipe_.expected_disks.set(disk, digest, disks.line_of(i) + lines_before);
  }
  recipe_.keep_literals_of(read);
  if (observer_ != nullptr) piece.calls.replay(*observer_, lines_before);
  line_number_ = lines_before + piece.lines;
  return lines_before;
}

void RecipeReader::join_whole(std::span<PieceRead> pieces, int threads) {
  std::vector<std::uint64_t> lines_before(pieces.size());
  std::vector<std::size_t> first_record(pieces.size() + 1, recipe_.records.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    lines_before[i] = join_apart_from_records(pieces[i]);
    first_record[i + 1] = first_record[i] + pieces[i].recipe.records.size();
  }
  auto& records = recipe_.records;
  records.resize(first_record.back());
  parallel_for(pieces.size(), threads, [&](std::size_t i) {
    Record* out = records.data() + first_record[i];
    for (const Record& record : pieces[i].recipe.records) {
      *out = record;
      out->line += lines_before[i];
      ++out;
    }
    pieces[i].recipe.records = {};
  });
}

void RecipeReader::join_failed(PieceRead& piece, std::string_view text) {
  const std::uint64_t lines_before = join_apart_from_records(piece);
  for (const Record& record : piece.recipe.records) {
    recipe_.records.push_back(record);
    recipe_.records.back().line += lines_before;
  }
  piece.recipe.records = {};
  read_piece(text.substr(piece.failed_at));
}

}  // namespace vok
