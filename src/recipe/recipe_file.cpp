#include "recipe/recipe_file.h"

#include <algorithm>
#include <optional>

#include "common/failure.h"
#include "common/file_read.h"
#include "common/parallel.h"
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

// The pieces the reader takes as the text comes: large enough that waking for one costs
// nothing, small enough that the reader starts soon and ends soon after the decoder.
constexpr std::size_t piece_size = std::size_t{2} << 20;

// Hands the text that `unpacking` makes to `reader` in pieces of whole lines as they come,
// up to its end, or up to the first failure of either: the reader's is kept in `failure`.
void read_as_made(Unpacking& unpacking, PieceReader& reader, std::optional<Failure>& failure) {
  const auto* text = reinterpret_cast<const char*>(unpacking.data());
  std::size_t read = 0, want = piece_size;
  for (;;) {
    const Unpacking::Made made = unpacking.wait_for(want);
    if (made.failed) return;
    std::size_t end = made.size;
    if (!made.ended) {
      const std::size_t feed = std::string_view(text + read, made.size - read).rfind('\n');
      if (feed == std::string_view::npos) {  // a line longer than what is made: wait on
        want = made.size + piece_size;
        continue;
      }
      end = read + feed + 1;
    }
    try {
      reader.read(std::string_view(text + read, end - read));
    } catch (const Failure& thrown) {
      failure.emplace(thrown);
      return;
    }
    read = end;
    want = read + piece_size;
    if (made.ended) return;
  }
}

// Throws the reader's `failure` for the text `text` of the file at `path`, or the failure of
// binary data when that is what the text is.
[[noreturn]] void throw_as_read(const Failure& failure, std::string_view text,
                                const std::string& path) {
  if (failure.status() == exit_status::bad_data && rejected_text_is_binary(text)) {
    fail_binary_recipe(path);
  }
  throw failure;
}

}  // namespace

ParsedRecipeFile read_and_parse_recipe(const std::string& path, std::string_view source,
                                       RecipeObserver* observer, int threads) {
  return parse_recipe_bytes(read(path, "recipe"), path, source, observer, threads);
}

ParsedRecipeFile parse_recipe_bytes(ByteBuffer stored, const std::string& path,
                                    std::string_view source, RecipeObserver* observer,
                                    int threads) {
  const Container container = container_of(stored.bytes());
  const std::uint64_t stored_size = stored.size();
  const std::optional<std::size_t> size =
      container == Container::none ? std::nullopt : stated_size(container, stored.bytes());
  if (!size) {
    DecompressedFile file{container == Container::none
                              ? std::move(stored)
                              : decompress(container, stored.bytes(), "recipe", path, threads),
                          container, stored_size};
    try {
      Recipe recipe = parse_vok_text(file.bytes.text(), source, observer);
      return {std::move(file), std::move(recipe)};
    } catch (const Failure& thrown) {
      throw_as_read(thrown, file.bytes.text(), path);
    }
  }
  Unpacking unpacking(container, stored.bytes(), *size, "recipe", path, threads);
  PieceReader reader(source, *size, observer);
  std::optional<Failure> failure;
  // The decoder is task 0, so that a lone thread decodes the whole text before it reads.
  parallel_for(2, 2, [&](std::size_t task) {
    if (task == 0) return unpacking.run();
    read_as_made(unpacking, reader, failure);
  });
  ByteBuffer text = unpacking.finish();
  if (failure) throw_as_read(*failure, text.text(), path);
  return {{std::move(text), container, stored_size}, reader.finish()};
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
