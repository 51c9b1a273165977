#include "recipe/recipe_file.h"

#include <algorithm>

#include "common/failure.h"
#include "recipe/reader.h"

namespace vok {
namespace {

constexpr std::size_t binary_window = 4096;

bool nul_near_start(std::string_view text) {
  return text.substr(0, binary_window).find('\0') != std::string_view::npos;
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

DecompressedFile read_recipe_file(const std::string& path, int threads) {
  return read_decompressed(path, "recipe", threads);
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

void fail_binary_recipe(const std::string& path) {
  throw Failure(exit_status::bad_data,
                "cannot read recipe '" + path + "': not a recipe: it holds binary data");
}

}  // namespace vok
