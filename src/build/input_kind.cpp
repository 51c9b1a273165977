// The sniffs that tell an input of the wrong kind, and the words for a disk
// that is another disk, the image or a compressed file.

#include "build/input_kind.h"

#include "common/container.h"
#include "common/exit_status.h"
#include "recipe/observer.h"
#include "recipe/reader.h"

namespace vok {
namespace {

constexpr std::size_t binary_sniff_size = 4096;

bool nul_near_start(std::string_view text) {
  return text.substr(0, binary_sniff_size).find('\0') != std::string_view::npos;
}

// Notes the first line the reader cannot accept, and stops there.
class FirstUnreadable : public RecipeObserver {
 public:
  AfterUnreadable unreadable_line(std::uint64_t line, const Failure& /*failure*/) override {
    line_ = line;
    return AfterUnreadable::stop;
  }
  std::uint64_t line() const { return line_; }

 private:
  std::uint64_t line_ = 0;
};

}  // namespace

std::string_view compression_of(std::span<const std::uint8_t> bytes) {
  const Container container = container_of(bytes);
  return container == Container::none ? std::string_view() : container_name(container);
}

bool is_binary_data(std::string_view text, std::uint64_t first_unreadable) {
  return first_unreadable == 1 && nul_near_start(text);
}

bool rejected_text_is_binary(std::string_view text) {
  if (!nul_near_start(text)) return false;
  // The text up to its first line feed holds the reader's whole first line (every line
  // break it knows ends a line there or before), and no more need be read to judge it.
  const std::size_t feed = text.find('\n');
  const std::string_view head = feed == std::string_view::npos ? text : text.substr(0, feed + 1);
  FirstUnreadable observer;
  try {
    parse_vok_text(head, "recipe", &observer);
  } catch (const Failure&) {
    return false;  // what stops the reader past its lines is not binary data
  }
  return is_binary_data(text, observer.line());
}

Failure binary_recipe_failure(const std::string& name) {
  Failure failure(exit_status::bad_data, name + ": " + std::string(binary_recipe_message));
  failure.at_site(name.size());
  return failure;
}

bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

DiskMismatch explain_disk_mismatch(const Recipe& recipe, int disk, std::string_view actual,
                                   std::span<const std::uint8_t> bytes) {
  DiskMismatch mismatch;
  if (const std::int64_t other = recipe.expected_disks.disk_listed_with(actual, disk); other != 0) {
    mismatch.kind = WrongDisk::other_disk;
    mismatch.listed_as = other;
  } else if (recipe.expected_rom && *recipe.expected_rom == actual) {
    mismatch.kind = WrongDisk::image;
  } else if (const std::string_view compression = compression_of(bytes); !compression.empty()) {
    mismatch.kind = WrongDisk::compressed;
    mismatch.compression = compression;
  }
  return mismatch;
}

std::string mismatch_reason(const DiskMismatch& mismatch) {
  switch (mismatch.kind) {
    case WrongDisk::other_disk:
      return "this is the disk listed as disk " + std::to_string(mismatch.listed_as);
    case WrongDisk::image:
      return "this is the image, not a disk";
    case WrongDisk::compressed:
      return "this is " + std::string(mismatch.compression == "xz" ? "an " : "a ") +
             std::string(mismatch.compression) + "-compressed file, not a disk image";
    case WrongDisk::unknown:
      break;
  }
  return {};
}

std::string_view wrong_disk_name(const DiskMismatch& mismatch) {
  switch (mismatch.kind) {
    case WrongDisk::other_disk:
      return "disk";
    case WrongDisk::image:
      return "image";
    case WrongDisk::compressed:
      return mismatch.compression;
    case WrongDisk::unknown:
      break;
  }
  return {};
}

}  // namespace vok
