// The read-back of a made recipe: the text cut at line breaks into pieces parsed on the
// threads, each window rebuilt from every section's records in turn and compared.

#include "make/check_made.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <numeric>
#include <string>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"
#include "common/failure.h"
#include "common/parallel.h"
#include "recipe/reader.h"
#include "recipe/scan.h"
#include "recipe/text_pieces.h"

namespace vok {
namespace {

// Text read back at a time, in all sections together: each section reads pieces of its
// share of this, in proportion to its size (at least least_piece), a batch of one piece per
// thread. A recipe of one large section and many small ones then reads the large one in a
// few large batches, not in many small ones that each wait on the threads.
constexpr std::size_t text_at_a_time = std::size_t{4} << 20;
constexpr std::size_t least_piece = std::size_t{64} << 10;

// A piece of the text, of whole lines, and the number of its first line in the whole text.
struct TextPiece {
  std::string_view text;
  std::uint64_t first_line = 0;
};

[[noreturn]] void differs(const std::string& what) {
  throw Failure(exit_status::software,
                "internal error: the recipe made " + what + "; nothing was written");
}

// Records that reach past the current window, kept (with their literal bytes) for the
// windows after it.
struct Carried {
  std::vector<Record> records;
  std::vector<std::vector<std::uint8_t>> literals;

  void keep(const Record& record) {
    Record copy = record;
    if (record.kind == RecordKind::LITERAL) {
      literals.emplace_back(record.data().begin(), record.data().end());
      copy.literal = literals.back().data();
    }
    records.push_back(copy);
  }
};

// One section of the text, read a batch of its pieces at a time (the pieces of a batch
// parsed side by side, one per thread): its records one by one, the records of the window
// that reach past it, and the image size its records give.
class Section {
 public:
  Section(std::vector<TextPiece> texts, std::size_t& read, int threads)
      : texts_(std::move(texts)), read_(read), threads_(std::max(threads, 1)) {}

  // The next record, or nullptr at the section's end. The record lives until pop().
  const Record* peek() {
    while (piece_ < pieces_.size() && next_ == pieces_[piece_].records.size()) {
      ++piece_;
      next_ = 0;
    }
    if (piece_ == pieces_.size() && next_text_ < texts_.size()) {
      read_batch();
      return peek();
    }
    return piece_ < pieces_.size() ? &pieces_[piece_].records[next_] : nullptr;
  }
  void pop() { ++next_; }
  std::int64_t image_size() const { return image_size_; }
  Carried carried;
  std::int64_t last_start = 0;

 private:
  void read_batch() {
    const std::size_t count =
        std::min(static_cast<std::size_t>(threads_), texts_.size() - next_text_);
    const std::span<const TextPiece> texts(texts_.data() + next_text_, count);
    next_text_ += count;
    pieces_.clear();
    pieces_.resize(count);
    std::vector<std::int64_t> sizes(count, 0);
    std::vector<std::exception_ptr> failures(count);
    parallel_for(count, threads_, [&](std::size_t i) {
      try {
        pieces_[i] = parse_vok_text(texts[i].text, "made recipe", nullptr,
                                    LinePath::common_shapes_first, texts[i].first_line);
        sizes[i] = compute_image_size(pieces_[i].records);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
    // The failure of the first piece in the text, as a reading in one piece would give.
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t i = 0; i < count; ++i) {
      read_ += texts[i].text.size();
      image_size_ = std::max(image_size_, sizes[i]);
    }
    piece_ = 0;
    next_ = 0;
  }

  std::vector<TextPiece> texts_;
  std::size_t next_text_ = 0;  // texts_[next_text_] is the next piece to read
  std::size_t& read_;
  int threads_;
  std::vector<Recipe> pieces_;
  std::size_t piece_ = 0;
  std::size_t next_ = 0;
  std::int64_t image_size_ = 0;
};

// Rebuilds the image a window at a time: in each window, each section's records in turn
// (those carried from earlier windows first), which is the order in which the whole text
// applies them to the window's bytes, since every section places its records in image order.
class WindowCheck {
 public:
  WindowCheck(std::span<const std::uint8_t> image, const DiskSet& disks, std::uint64_t size)
      : image_(image), disks_(disks), window_(ByteBuffer::zeroed(size, "the check window")) {}

  // Applies the sections' records window by window and compares each window with the image.
  void run(std::vector<Section>& sections, const std::function<void()>& progress) {
    const auto size = static_cast<std::int64_t>(image_.size());
    for (std::int64_t begin = 0; begin < size;) {
      const std::int64_t end = std::min(size, begin + static_cast<std::int64_t>(window_.size()));
      const std::span<std::uint8_t> window =
          window_.bytes().first(static_cast<std::size_t>(end - begin));
      std::memset(window.data(), 0, window.size());
      for (Section& section : sections) apply(section, begin, end, window);
      if (std::memcmp(window.data(), image_.data() + begin, window.size()) != 0) {
        differs("does not rebuild the image (it differs between offsets " + std::to_string(begin) +
                " and " + std::to_string(end) + ")");
      }
      begin = end;
      if (progress) progress();
    }
  }

 private:
  void apply(Section& section, std::int64_t begin, std::int64_t end,
             std::span<std::uint8_t> window) {
    Carried still;
    for (const Record& record : section.carried.records) {
      apply_to_window({&record, 1}, disks_, begin, window);
      if (record.rom_off + record.len > end) still.keep(record);
    }
    for (const Record* record = section.peek(); record != nullptr && record->rom_off < end;
         record = section.peek()) {
      if (record->len > 0 && record->rom_off < section.last_start) {
        differs("places its records out of order");
      }
      section.last_start = std::max(section.last_start, record->rom_off);
      apply_to_window({record, 1}, disks_, begin, window);
      if (record->rom_off + record->len > end) still.keep(*record);
      section.pop();
    }
    section.carried = std::move(still);
  }

  std::span<const std::uint8_t> image_;
  const DiskSet& disks_;
  ByteBuffer window_;
};

}  // namespace

void check_made_recipe(std::string_view text, std::span<const std::size_t> sections,
                       std::span<const std::uint8_t> image, const DiskSet& disks,
                       std::uint64_t window_size, int threads,
                       const std::function<void(std::size_t)>& checked) try {
  std::size_t read = 0;
  std::vector<std::string_view> texts;
  std::size_t from = 0;
  for (const std::size_t start : sections) {
    const std::size_t at = std::clamp(start, from, text.size());
    texts.push_back(text.substr(from, at - from));
    from = at;
  }
  texts.push_back(text.substr(from));
  // Every section in pieces, and each piece's first line, counted once on the threads.
  std::vector<std::vector<TextPiece>> pieces;
  std::vector<TextPiece*> all;
  for (const std::string_view part : texts) {
    const double portion =
        text.empty() ? 0.0 : static_cast<double>(part.size()) / static_cast<double>(text.size());
    const std::size_t share = std::max(
        least_piece, static_cast<std::size_t>(static_cast<double>(text_at_a_time) * portion) /
                         static_cast<std::size_t>(std::max(threads, 1)));
    pieces.emplace_back();
    for (const std::string_view piece : cut_at_line_feeds(part, share)) {
      pieces.back().push_back({piece});
    }
    for (TextPiece& piece : pieces.back()) all.push_back(&piece);
  }
  std::vector<std::uint64_t> lines(all.size() + 1, 0);
  parallel_for(all.size(), threads,
               [&](std::size_t i) { lines[i + 1] = count_line_feeds(all[i]->text); });
  lines[0] = 1;
  std::partial_sum(lines.begin(), lines.end(), lines.begin());
  for (std::size_t i = 0; i < all.size(); ++i) all[i]->first_line = lines[i];
  std::vector<Section> parts;
  for (std::vector<TextPiece>& section : pieces)
    parts.emplace_back(std::move(section), read, threads);
  WindowCheck check(image, disks,
                    std::max<std::uint64_t>(1, std::min<std::uint64_t>(window_size, image.size())));
  check.run(parts, [&] {
    if (checked) checked(read);
  });
  std::int64_t size = 0;
  for (Section& section : parts) {
    while (section.peek() != nullptr) section.pop();  // records at or past the image's end
    size = std::max(size, section.image_size());
  }
  if (size != static_cast<std::int64_t>(image.size())) {
    differs("rebuilds an image of " + std::to_string(size) + " bytes, not " +
            std::to_string(image.size()));
  }
  if (checked) checked(read);
} catch (const Failure& failure) {
  throw in_recipe(failure, "made recipe");  // the reader and the assembly name a line of it
}

}  // namespace vok
