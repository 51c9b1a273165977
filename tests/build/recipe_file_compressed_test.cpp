// The recipe file as vok reads it: a container read while it is decompressed gives what its
// text gives read whole, and a damaged container fails as such; binary data is no recipe.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "build/input_kind.h"
#include "build/recipe_file.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "platform/compressed.h"
#include "platform/compressed_test_helper.h"
#include "recipe/reader.h"

namespace vok {
namespace {

using testing_support::failure_of;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A recipe of `records` RLE lines, several MiB for a few hundred thousand: many pieces.
std::string many_records(int records) {
  std::string text = "VOKv1\n";
  for (int i = 0; i < records; ++i) {
    text +=
        "RLE rom_off=" + std::to_string(i * 4) + " byte=" + std::to_string(i % 256) + " len=4\n";
  }
  return text;
}

ByteBuffer packed(Container container, std::string_view text) {
  return compress(container, bytes_of(text), "recipe");
}

ReadRecipeFile parsed(const ByteBuffer& stored, int threads = 2) {
  return parse_recipe_bytes(ByteBuffer::copy_of(stored.bytes()), "r.vok", "r.vok", nullptr,
                            threads);
}

// What is read does not depend on the settings it was compressed at: the lowest are used.
class RecipeInContainer : public ::testing::Test {
 protected:
  void SetUp() override { set_fast_compression(true); }
  void TearDown() override { set_fast_compression(false); }
};

TEST_F(RecipeInContainer, ContainerReadWhileDecompressedGivesTheWholeTextsRecipe) {
  const std::string text = many_records(300000);
  const Recipe whole = parse_vok_text(text, "r.vok");
  for (const Container container : {Container::zstd, Container::xz, Container::gzip}) {
    SCOPED_TRACE(container_name(container));
    const ByteBuffer stored = packed(container, text);
    for (const int threads : {1, 2}) {
      const ReadRecipeFile read = parsed(stored, threads);
      EXPECT_EQ(read.file.container, container);
      EXPECT_EQ(read.file.stored_size, stored.size());
      EXPECT_TRUE(read.file.text->text() == text);
      ASSERT_EQ(read.recipe.records.size(), whole.records.size());
      EXPECT_EQ(read.recipe.records.back().line, whole.records.back().line);
      EXPECT_EQ(read.recipe.records.back().rom_off, whole.records.back().rom_off);
    }
  }
}

TEST_F(RecipeInContainer, LineFailuresAreTheWholeTexts) {
  // A bad line deep in the text, past several pieces, and one at the very end.
  for (const std::string& bad : {many_records(200000) + "COPY rom_off=1\n" + many_records(10),
                                 many_records(100000) + "bogus"}) {
    const std::string expected = failure_of([&] { parse_vok_text(bad, "r.vok"); }).message();
    for (const Container container : {Container::zstd, Container::xz}) {
      SCOPED_TRACE(container_name(container));
      const ByteBuffer stored = packed(container, bad);
      const Failure failure = failure_of([&] { parsed(stored); });
      EXPECT_EQ(failure.status(), exit_status::bad_data);
      EXPECT_EQ(failure.message(), expected);
    }
  }
}

TEST_F(RecipeInContainer, ADamagedContainerFailsAsSuchEvenWhereItsTextFailsFirst) {
  // The first line is unreadable, and the frame's checksum (its last 4 bytes) is wrong: the
  // reader meets the line before the decoder meets the checksum, and the container's
  // failure is the one given.
  const std::string text = "bogus\n" + many_records(100000);
  ByteBuffer stored = packed(Container::zstd, text);
  stored.data()[stored.size() - 1] ^= 0x55;
  for (const int threads : {1, 2}) {
    const Failure failure = failure_of([&] { parsed(stored, threads); });
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    EXPECT_EQ(failure.message(),
              "cannot read recipe 'r.vok': zstd: restored data doesn't match checksum");
  }
}

TEST_F(RecipeInContainer, BinaryDataIsNoRecipeInAContainerOrNot) {
  std::string image(5000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31 % 253);
  const std::string message = "r.vok: not a recipe: it holds binary data";
  EXPECT_EQ(failure_of([&] { parsed(ByteBuffer::copy_of(image)); }).message(), message);
  for (const Container container : {Container::zstd, Container::xz, Container::gzip}) {
    SCOPED_TRACE(container_name(container));
    EXPECT_EQ(failure_of([&] { parsed(packed(container, image)); }).message(), message);
  }
  // The same bytes after a readable first line are a recipe with a bad line.
  const std::string late = "VOKv1\n" + image;
  EXPECT_EQ(failure_of([&] { parsed(ByteBuffer::copy_of(late)); }).message().substr(0, 8),
            "r.vok:2:");
}

TEST_F(RecipeInContainer, BinaryRuleLooksAtTheFirstLineAndTheFirst4KiB) {
  struct Row {
    const char* name;
    std::string text;
    std::uint64_t first_unreadable;
    bool binary;
  };
  const std::vector<Row> rows = {
      {"NUL on an unreadable first line",
       std::string("\x7f"
                   "ELF\0\0",
                   6),
       1, true},
      {"NUL later in the first 4 KiB", "\x89PNG\r\n" + std::string(3, '\0'), 1, true},
      {"no NUL", "garbage\n", 1, false},
      {"NUL past the first 4 KiB", std::string(5000, 'x') + '\0', 1, false},
      {"readable first line", std::string("VOKv1\nCO\0PY\n", 12), 2, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_binary_data(row.text, row.first_unreadable), row.binary) << row.name;
  }
}

}  // namespace
}  // namespace vok
