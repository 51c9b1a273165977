// The recipe read from its file (parse_vok): the whole file, its failures.

#include "build/recipe_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "common/recipe_lines.h"
#include "common/scratch_dir.h"
#include "recipe/recipe.h"

namespace vok {
namespace {

using testing_support::failure_of;

using ::testing::HasSubstr;
using ::testing::StartsWith;

using testing_support::describe;
using testing_support::hex_of;

// GoogleTest builds a new fixture object for each test, so every test has its own directory and
// cannot see files another one wrote.
class RecipeFile : public ::testing::Test {
 protected:
  // Writes `content` as `name` in the test's directory and returns its path.
  std::string write_file(const std::string& name, const std::string& content) {
    const std::string path = dir_ / name;
    // The qualification is needed: inside the class the plain name finds this member, which would
    // call itself with the path as the name.
    testing_support::write_file(path, content);
    return path;
  }

  testing_support::ScratchDir dir_;
};

TEST_F(RecipeFile, ReadsAFileWhole) {
  // The lines end in CRLF. A carriage return kept by the reader would show in the expected text,
  // for example after "abc" or "d1".
  const std::string path = write_file(
      "build.vok",
      "VOKv1\r\nROM_SHA256 abc\r\nDISK_SHA256 1 d1\r\nCOPY rom_off=0 d=1 disk_off=0 len=4\r\n"
      "LITERAL rom_off=4 data=0102\r\nRLE rom_off=6 byte=0xff len=2\r\n");
  const Recipe recipe = parse_vok(path);
  EXPECT_EQ(describe(recipe), (std::vector<std::string>{
                                  "rom abc", "disk 1 d1", "COPY rom_off=0 d=1 disk_off=0 len=4",
                                  "LITERAL rom_off=4 data=0102", "RLE rom_off=6 byte=255 len=2"}));
}

TEST_F(RecipeFile, ByteOrderMarkFailsTheFirstLine) {
  // EF BB BF is the UTF-8 form of U+FEFF. The reader does not strip it, so the first line no
  // longer equals VOKv1 and the message repeats the line with the mark in front.
  const std::string path = write_file("bom.vok",
                                      "\xEF\xBB\xBF"
                                      "VOKv1\nCOPY rom_off=0 d=1 disk_off=0 len=1\n");
  const Failure failure = failure_of([&] { parse_vok(path); });
  EXPECT_EQ(failure.status(), exit_status::bad_data);
  EXPECT_EQ(std::string(failure.what()), path + ":1: Unknown line: \uFEFFVOKv1");
}

TEST_F(RecipeFile, EmptyFileGivesAnEmptyRecipe) {
  // A file with no bytes is accepted without even the VOKv1 line.
  const Recipe recipe = parse_vok(write_file("empty.vok", ""));
  EXPECT_TRUE(recipe.records.empty());
  EXPECT_FALSE(recipe.expected_rom.has_value());
  EXPECT_TRUE(recipe.expected_disks.empty());
}

TEST_F(RecipeFile, FailureNamesThePathAndLine) {
  const std::string path = write_file("bad.vok", "VOKv1\nCOPY rom_off=0 d=1 disk_off=0\n");
  const Failure failure = failure_of([&] { parse_vok(path); });
  EXPECT_EQ(failure.status(), exit_status::bad_data);
  EXPECT_THAT(failure.what(), StartsWith(path + ":2: "));
  EXPECT_THAT(failure.what(), HasSubstr("'len'"));
}

TEST_F(RecipeFile, UnreadableFileFailsWithNoInput) {
  // One path does not exist and the other is a directory, which exists but cannot be read as a
  // file. Both must give no_input, not the bad_data used for unreadable content.
  for (const std::string& path : {dir_ / "missing.vok", dir_.path().string()}) {
    SCOPED_TRACE(path);
    const Failure failure = failure_of([&] { parse_vok(path); });
    EXPECT_EQ(failure.status(), exit_status::no_input);
    EXPECT_THAT(failure.what(), HasSubstr(path));
  }
}

}  // namespace
}  // namespace vok
