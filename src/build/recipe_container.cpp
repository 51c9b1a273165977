// Step 2 as vok apply and vok check take it: the recipe file's text, plain or decompressed
// from its container, read whole or a piece at a time while it is decompressed. Apart from
// parse_vok (recipe_file.cpp), so that apply-vok, which reads plain recipes, links none of
// the codecs.

#include <utility>

#include "build/input_kind.h"
#include "build/recipe_file.h"
#include "common/exit_status.h"
#include "common/parallel.h"
#include "platform/compressed.h"
#include "platform/file_read.h"

namespace vok {
namespace {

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

// `read` with the reader's failure `failure`, or binary data's when that is what the text is.
void reject(ReadRecipeFile& read, const Failure& failure, std::string_view source) {
  if (failure.status() == exit_status::bad_data &&
      rejected_text_is_binary(read.file.text->text())) {
    read.rejected.emplace(binary_recipe_failure(std::string(source)));
    read.binary = true;
  } else {
    read.rejected.emplace(failure);
  }
}

}  // namespace

ReadRecipeFile read_recipe_file(ByteBuffer stored, const std::string& path, std::string_view source,
                                RecipeObserver* observer, int threads) {
  ReadRecipeFile read;
  read.file.container = container_of(stored.bytes());
  read.file.stored_size = stored.size();
  const Container container = read.file.container;
  const std::optional<std::size_t> size =
      container == Container::none ? std::nullopt : stated_size(container, stored.bytes());
  if (!size) {
    read.file.text = std::make_shared<const ByteBuffer>(
        container == Container::none
            ? std::move(stored)
            : decompress(container, stored.bytes(), "recipe", path, threads));
    try {
      read.recipe = parse_vok_text(read.file.text, source, observer, TextSharing{threads});
    } catch (const Failure& thrown) {
      reject(read, thrown, source);
    }
    return read;
  }
  Unpacking unpacking(container, stored.bytes(), *size, "recipe", path, threads);
  PieceReader reader(source, *size, observer);
  std::optional<Failure> failure;
  // The decoder is task 0, so that a lone thread decodes the whole text before it reads.
  parallel_for(2, 2, [&](std::size_t task) {
    if (task == 0) return unpacking.run();
    read_as_made(unpacking, reader, failure);
  });
  read.file.text = std::make_shared<const ByteBuffer>(unpacking.finish());
  if (failure) {
    reject(read, *failure, source);
  } else {
    read.recipe = reader.finish();
  }
  return read;
}

ReadRecipeFile parse_recipe_bytes(ByteBuffer stored, const std::string& path,
                                  std::string_view source, RecipeObserver* observer, int threads) {
  ReadRecipeFile read = read_recipe_file(std::move(stored), path, source, observer, threads);
  if (read.rejected) throw *read.rejected;
  return read;
}

}  // namespace vok
