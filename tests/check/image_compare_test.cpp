// Tests of the --image comparison fed the image a stretch at a time: what it finds is what a
// byte-by-byte comparison of the whole file finds, for stretches that fall anywhere against
// its read windows, and files shorter, longer or different in any window.

#include "check/image_compare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch_dir.h"

namespace vok {
namespace {

using testing_support::ScratchDir;

constexpr std::size_t mib = std::size_t{1} << 20;

// What comparing the whole of `file` with `image` must find.
FileComparison expected(const std::string& file, const std::string& image) {
  FileComparison result;
  result.file_size = file.size();
  result.image_size = image.size();
  for (std::size_t i = 0; i < std::min(file.size(), image.size()); ++i) {
    if (file[i] == image[i]) continue;
    if (!result.first_difference) {
      result.first_difference = i;
      result.file_byte = static_cast<std::uint8_t>(file[i]);
      result.image_byte = static_cast<std::uint8_t>(image[i]);
    }
    ++result.differing_bytes;
  }
  return result;
}

TEST(FileComparer, FindsWhatAWholeComparisonFindsForStretchesOfAnyLength) {
  std::string image(5 * mib + 3, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31 + i / 977);
  const auto changed = [&](std::initializer_list<std::size_t> at) {
    std::string file = image;
    for (const std::size_t i : at) file[i] = static_cast<char>(~file[i]);
    return file;
  };
  struct Row {
    const char* name;
    std::string file;
  };
  const Row rows[] = {
      {"equal", image},
      {"differs in the first and in later windows", changed({0, mib - 1, mib, 3 * mib + 5})},
      {"differs in the last byte", changed({image.size() - 1})},
      {"shorter, ending on a window's edge", image.substr(0, 2 * mib)},
      {"shorter, ending inside a window", image.substr(0, 2 * mib + 17)},
      {"empty", ""},
      {"longer by a byte", image + "x"},
      {"longer by more than a window", image + std::string(mib + 9, 'y')},
      {"shorter and different", changed({7}).substr(0, mib + 1)},
  };
  ScratchDir dir;
  for (const Row& row : rows) {
    std::ofstream(dir / "f.bin", std::ios::binary) << row.file;
    const FileComparison want = expected(row.file, image);
    for (const std::size_t stretch : {std::size_t{4093}, mib / 2, mib, 2 * mib, 3 * mib + 1}) {
      SequentialFile file(dir / "f.bin", "image");
      Progress progress(false, "test");
      FileComparer comparer(file, image.size(), progress);
      for (std::size_t at = 0; at < image.size(); at += stretch) {
        const std::size_t size = std::min(stretch, image.size() - at);
        comparer.compare({reinterpret_cast<const std::uint8_t*>(image.data()) + at, size});
      }
      const FileComparison got = comparer.finish();
      SCOPED_TRACE(std::string(row.name) + ", stretch " + std::to_string(stretch));
      EXPECT_EQ(got.file_size, want.file_size);
      EXPECT_TRUE(got.file_size_known);
      EXPECT_EQ(got.differing_bytes, want.differing_bytes);
      EXPECT_EQ(got.first_difference, want.first_difference);
      EXPECT_EQ(got.file_byte, want.file_byte);
      EXPECT_EQ(got.image_byte, want.image_byte);
      EXPECT_EQ(got.equal(), row.file == image);
    }
  }
}

// A pipe that ends a little past the image says how long it was: the comparison read it to
// its end. One that goes on is only known to go on.
TEST(FileComparer, APipeEndingPastTheImageHasItsSize) {
  // The writer of the longer one finds the reader gone; the tools this binary starts later
  // must find SIGPIPE as it was.
  const auto was = std::signal(SIGPIPE, SIG_IGN);
  const std::string image(1000, 'i');
  for (const std::size_t extra : {std::size_t{10}, 3 * mib}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string file = image + std::string(extra, 'x');
    std::thread writer([&] {
      for (std::size_t at = 0; at < file.size();) {
        const ssize_t wrote = ::write(ends[1], file.data() + at, file.size() - at);
        if (wrote <= 0) break;  // the reader stopped reading
        at += static_cast<std::size_t>(wrote);
      }
      ::close(ends[1]);
    });
    FileComparison got;
    {
      SequentialFile pipe("/proc/self/fd/" + std::to_string(ends[0]), "image");
      ::close(ends[0]);
      Progress progress(false, "test");
      FileComparer comparer(pipe, image.size(), progress);
      comparer.compare({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()});
      got = comparer.finish();
    }
    writer.join();
    EXPECT_EQ(got.image_size, 1000u) << extra;
    EXPECT_EQ(got.file_size_known, extra == 10) << extra;
    if (extra == 10) {
      EXPECT_EQ(got.file_size, 1010u);
    }
  }
  std::signal(SIGPIPE, was);
}

}  // namespace
}  // namespace vok
