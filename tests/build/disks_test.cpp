// Disks mapped from their files: what the run holds, and how a file that changes under the
// mapping (truncated, or rewritten in place) ends the run with status 66 instead of a crash
// or an image built from other bytes than the ones hashed.

#include "build/disks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "build/assemble.h"
#include "build/digest.h"
#include "common/exit_status.h"
#include "common/failure.h"
#include "common/output_capture.h"
#include "common/scratch_dir.h"
#include "platform/file_read.h"
#include "recipe/recipe.h"

namespace vok {
namespace {

using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// Large enough to be mapped, with pages to lose and a partial last one.
constexpr std::size_t disk_size = (std::size_t{2} << 20) + 2 * 4096 + 100;

// Disk n: byte i is (i * 7 + n) mod 256, so every disk and every page differs.
std::string disk_content(int n) {
  std::string bytes(disk_size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 7 + static_cast<std::size_t>(n));
  }
  return bytes;
}

class MappedDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 8; ++n) {
      std::string name = "d";
      name += std::to_string(n);
      paths_.push_back(dir_ / (name + ".dsk"));
      write_file(paths_.back(), disk_content(n));
    }
  }

  // Expects `body` to fail with status 66 and the message that names disk 2.
  void expect_disk2_changed(const std::function<void()>& body) const {
    try {
      body();
      FAIL() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), exit_status::no_input);
      EXPECT_EQ(failure.message(), "disk 2 '" + paths_[1] + "' changed while it was being read");
    }
  }

  ScratchDir dir_;
  std::vector<std::string> paths_;
};

TEST_F(MappedDisks, RegularFilesAreMappedAndHoldTheirContent) {
  const LoadedDisks disks = load_disks(paths_);
  for (std::size_t i = 0; i < disks.size(); ++i) {
    EXPECT_EQ(disks[i].text(), disk_content(static_cast<int>(i + 1))) << paths_[i];
    EXPECT_TRUE(disks.sources[i].has_value()) << paths_[i];
  }
  EXPECT_NO_THROW(disks.check_unchanged(true));
}

TEST_F(MappedDisks, SmallFilesAndWhatHasNothingToMapAreRead) {
  write_file(dir_ / "empty.dsk", "");
  write_file(dir_ / "small.dsk", std::string(100000, 'x'));
  struct Row {
    std::string path;
    bool has_content;
  };
  const Row rows[] = {
      {dir_ / "empty.dsk", false},
      {dir_ / "small.dsk", true},
      {"/dev/null", false},
      {"/proc/self/status", true},
  };
  for (const Row& row : rows) {
    const LoadedFile loaded = map_or_read(row.path, "disk 1");
    EXPECT_FALSE(loaded.source.has_value()) << row.path;
    EXPECT_EQ(loaded.bytes.size() > 0, row.has_content) << row.path;
  }
}

TEST_F(MappedDisks, ATruncatedDiskFailsTheHashOrTheCopyInsteadOfCrashing) {
  struct Row {
    const char* name;
    off_t truncated_to;
    bool copy;  // copy from the disk, else hash it
  };
  const Row rows[] = {
      {"emptied, hashed", 0, false},
      {"emptied, copied", 0, true},
      {"cut after one page, hashed", 4096, false},
      {"cut after one page, copied", 4096, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(paths_[1], disk_content(2));
    const LoadedDisks disks = load_disks(paths_);
    ASSERT_EQ(::truncate(paths_[1].c_str(), row.truncated_to), 0);
    expect_disk2_changed([&] {
      if (row.copy) {
        const Record records[] = {Record::copy(0, 2, 0, static_cast<std::int64_t>(disk_size))};
        assemble_image(records, disks, static_cast<std::int64_t>(disk_size), {});
      } else {
        sha256(disks[1].bytes());
      }
      disks.check_unchanged(false);
    });
  }
}

// Disks 1 to 3 are hashed together; disk 1's lines still come before the failure for
// disk 2, and nothing of disk 2 or 3 is printed.
TEST_F(MappedDisks, TheDigestCheckReportsATruncatedDiskBeforeItsDigest) {
  const LoadedDisks disks = load_disks(paths_);
  Recipe recipe;
  for (int n = 1; n <= 3; ++n) {
    recipe.expected_disks.set(n, sha256(disks[static_cast<std::size_t>(n - 1)].bytes()));
  }
  ASSERT_EQ(::truncate(paths_[1].c_str(), 0), 0);
  testing_support::StdoutCapture stdout_capture;
  expect_disk2_changed([&] { check_disk_digests(recipe, disks, true); });
  const std::string disk1 = sha256(disks[0].bytes());
  EXPECT_EQ(stdout_capture.text(),
            "Disk 1 SHA256 | expected: " + disk1 + "\n                 actual  : " + disk1 + "\n");
}

TEST_F(MappedDisks, ADiskRewrittenInPlaceFailsTheStampCheck) {
  const LoadedDisks disks = load_disks(paths_);
  std::string other = disk_content(2);
  other[5000] ^= 1;
  write_file(paths_[1], other);  // same size, other bytes
  // An explicit time makes the change visible even within the clock's granularity.
  const timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, paths_[1].c_str(), times, 0), 0);
  EXPECT_NO_THROW(disks.check_unchanged(false));  // nothing torn: the pages are all there
  expect_disk2_changed([&] { disks.check_unchanged(true); });
}

// Loaded side by side, the disks are what one thread loads, mapped or read alike, and a
// failure is the first disk's in order, whichever thread met it.
TEST_F(MappedDisks, DisksLoadedSideBySideAreTheDisksLoadedInOrder) {
  write_file(paths_[2], "small");  // read, not mapped
  write_file(paths_[5], "");
  const LoadedDisks in_order = load_disks(paths_);
  for (const int threads : {2, 8}) {
    const LoadedDisks side_by_side = load_disks(paths_, threads);
    for (std::size_t i = 0; i < disk_count; ++i) {
      EXPECT_TRUE(side_by_side[i].text() == in_order[i].text()) << i;
      EXPECT_EQ(side_by_side.sources[i].has_value(), in_order.sources[i].has_value()) << i;
    }
    std::vector<std::string> missing = paths_;
    missing[6] = dir_ / "none7";
    missing[3] = dir_ / "none4";
    try {
      load_disks(missing, threads);
      FAIL() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), exit_status::no_input);
      EXPECT_TRUE(failure.message().starts_with("cannot read disk 4 '")) << failure.message();
    }
  }
}

}  // namespace
}  // namespace vok
