// Inputs on which the fuzz targets (fuzz/) once found a fault, replayed through the same
// path: the recipe reader, then sizing and assembly against eight small disks. Each row
// gives the outcome the tool must have; under the sanitizer build (scripts/sanitize-tests.sh)
// a memory fault on the way fails the row as well.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "build/assemble.h"
#include "build/image_size.h"
#include "common/byte_buffer.h"
#include "common/failure.h"
#include "common/images.h"
#include "common/printable.h"
#include "recipe/reader.h"

namespace vok {
namespace {

using vok::testing_support::printable;

// Disk n holds n - 1 bytes, as small and as different as the fuzz target's disks.
DiskSet small_disks() {
  DiskSet disks;
  for (std::size_t n = 0; n < disks.size(); ++n) {
    disks[n] = ByteBuffer::copy_of(std::string(n, static_cast<char>('a' + n)));
  }
  return disks;
}

std::string failure_outcome(const Failure& failure) {
  return "failure " + std::to_string(failure.status()) + ": " +
         in_recipe(failure, "fuzz.vok").message();
}

// What the build makes of `input`: "failure <status>: <message>" from the reader, or
// "<n> records" followed by the image digest when there is one, then the image size or the
// failure of sizing or assembly.
std::string replay(std::string_view input) {
  Recipe recipe;
  try {
    recipe = parse_vok_text(input, "fuzz.vok");
  } catch (const Failure& failure) {
    return failure_outcome(failure);
  }
  std::string outcome = std::to_string(recipe.records.size()) + " records";
  if (recipe.expected_rom) outcome += ", image digest '" + *recipe.expected_rom + "'";
  try {
    const std::int64_t rom_size = compute_image_size(recipe.records);
    const Image image = assemble_image(recipe.records, small_disks(), rom_size, {});
    EXPECT_EQ(image.size(), static_cast<std::size_t>(rom_size)) << "the image has rom_size bytes";
    return outcome + ", image of " + std::to_string(image.size()) + " bytes";
  } catch (const Failure& failure) {
    return outcome + ", " + failure_outcome(failure);
  }
}

// U+FFFD, which stands for each ill-formed part of the recipe's bytes.
#define FFFD "\xEF\xBF\xBD"

// Short recipes with ill-formed UTF-8: their decoded text is short enough to live inside
// the string object that holds it, and the reader once went on reading it through a view
// into the stack frame of the decoder after the decoded text had been moved out of it.
TEST(FuzzRegression, ShortRecipesWithIllFormedUtf8) {
  struct Row {
    std::string_view input;
    std::string_view outcome;
  };
  const Row rows[] = {
      {"# noth\xC9OO", "0 records, image of 0 bytes"},
      {",+[ \xFD\xFFK", "failure 65: fuzz.vok:1: Unknown line: ,+[ " FFFD FFFD "K"},
      {"\xFF", "failure 65: fuzz.vok:1: Unknown line: " FFFD},
      {"VOKv1\xC2", "failure 65: fuzz.vok:1: Unknown line: VOKv1" FFFD},
      {"K\x93\xCE\r\nRLK", "failure 65: fuzz.vok:1: Unknown line: K" FFFD FFFD},
      {"VOKv1\xC2\xA0\n\xE3\x80", "failure 65: fuzz.vok:2: Unknown line: " FFFD},
      {"ROM_SHA256 \xFF", "0 records, image digest '" FFFD "', image of 0 bytes"},
      {"RLE \xF7pom_",
       "failure 65: fuzz.vok:1: RLE: token 1 '" FFFD "pom_' after the keyword is not a "
       "key=value pair"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(printable(row.input));
    EXPECT_EQ(printable(replay(row.input)), printable(row.outcome));
  }
}

#undef FFFD

// Records that all end at offset 0 give an image of 0 bytes, which holds no memory at all.
// An RLE of length 0 once filled its zero bytes at that null address (memset with a null
// pointer is undefined even for no bytes). The run stops before assembly when the size is
// 0, but assembly itself takes such an image.
TEST(FuzzRegression, RecordsThatAllEndAtZero) {
  struct Row {
    std::string_view input;
    std::string_view outcome;
  };
  const Row rows[] = {
      {"RLE rom_off=0 byte=0 len=0", "1 records, image of 0 bytes"},
      {"VOKv1\r\nRLE rom_off=0 bytef=0 1darom_off=2 byte=-1 len=0", "1 records, image of 0 bytes"},
      {"LITERAL rom_off=0 data=", "1 records, image of 0 bytes"},
      {"COPY rom_off=0 d=1 disk_off=0 len=0\nCOPY rom_off=0 d=2 disk_off=1 len=0",
       "2 records, image of 0 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(printable(row.input));
    EXPECT_EQ(replay(row.input), row.outcome);
  }
}

}  // namespace
}  // namespace vok
