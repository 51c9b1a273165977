#include "make/check_made.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"
#include "common/failure.h"
#include "recipe/reader.h"

namespace vok {
namespace {

constexpr std::size_t piece_size = std::size_t{4} << 20;  // text read back at a time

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

class WindowCheck {
 public:
  WindowCheck(std::span<const std::uint8_t> image, const DiskSet& disks, std::uint64_t size)
      : image_(image), disks_(disks), window_(ByteBuffer::zeroed(size, "the check window")) {
    end_ = std::min<std::int64_t>(static_cast<std::int64_t>(window_.size()), image_size());
  }

  void add(const Record& record) {
    if (record.len > 0 && record.rom_off < begin_) differs("places its records out of order");
    while (record.rom_off >= end_ && end_ < image_size()) advance();
    apply_to_window({&record, 1}, disks_, begin_, window());
    if (record.rom_off + record.len > end_) carried_.keep(record);
  }

  void finish() {
    while (end_ < image_size()) advance();
    compare();
  }

 private:
  std::int64_t image_size() const { return static_cast<std::int64_t>(image_.size()); }
  std::span<std::uint8_t> window() {
    return window_.bytes().first(static_cast<std::size_t>(end_ - begin_));
  }

  void compare() {
    if (std::memcmp(window().data(), image_.data() + begin_, window().size()) != 0) {
      differs("does not rebuild the image (it differs between offsets " + std::to_string(begin_) +
              " and " + std::to_string(end_) + ")");
    }
  }

  void advance() {
    compare();
    begin_ = end_;
    end_ = std::min(image_size(), begin_ + static_cast<std::int64_t>(window_.size()));
    std::memset(window_.data(), 0, window_.size());
    Carried still;
    for (const Record& record : carried_.records) {
      apply_to_window({&record, 1}, disks_, begin_, window());
      if (record.rom_off + record.len > end_) still.keep(record);
    }
    carried_ = std::move(still);
  }

  std::span<const std::uint8_t> image_;
  const DiskSet& disks_;
  ByteBuffer window_;
  std::int64_t begin_ = 0;
  std::int64_t end_ = 0;
  Carried carried_;
};

}  // namespace

void check_made_recipe(std::string_view text, std::span<const std::uint8_t> image,
                       const DiskSet& disks, std::uint64_t window_size,
                       const std::function<void(std::size_t)>& checked) try {
  WindowCheck check(image, disks,
                    std::max<std::uint64_t>(1, std::min<std::uint64_t>(window_size, image.size())));
  std::int64_t size = 0;
  const std::size_t total = text.size();
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > piece_size) {
      cut = text.find('\n', piece_size);
      cut = cut == std::string_view::npos ? text.size() : cut + 1;
    }
    const Recipe recipe = parse_vok_text(text.substr(0, cut), "made recipe");
    text.remove_prefix(cut);
    size = std::max(size, compute_image_size(recipe.records));
    for (const Record& record : recipe.records) check.add(record);
    if (checked) checked(total - text.size());
  }
  if (size != static_cast<std::int64_t>(image.size())) {
    differs("rebuilds an image of " + std::to_string(size) + " bytes, not " +
            std::to_string(image.size()));
  }
  check.finish();
} catch (const Failure& failure) {
  throw in_recipe(failure, "made recipe");  // the reader and the assembly name a line of it
}

}  // namespace vok
