// The walk of the places --disks names: which files it lists, by which path, in what order,
// and that no arrangement of links holds it.

#include "platform/file_walk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/failure_of.h"
#include "common/scratch_dir.h"
#include "platform/exit.h"

namespace vok::testing_support {
namespace {

namespace fs = std::filesystem;

class FileWalk : public ::testing::Test {
 protected:
  std::vector<std::string> walked(const std::vector<std::string>& places) const {
    std::vector<std::string> absolute;
    for (const std::string& place : places) absolute.push_back((dir_ / place).string());
    std::vector<std::string> paths;
    for (const WalkedFile& file : regular_files_under(absolute)) {
      paths.push_back(fs::path(file.path).lexically_relative(dir_).string());
    }
    return paths;
  }
  void file(const std::string& name, std::string_view content = "x") const {
    fs::create_directories((dir_ / name).parent_path());
    write_file(dir_ / name, content);
  }
  void link(const std::string& name, const std::string& target) const {
    fs::create_directories((dir_ / name).parent_path());
    fs::create_symlink(target, dir_ / name);
  }

  ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(FileWalk, FoldersToEveryDepthInNameOrder) {
  file("d/b");
  file("d/a/z/deep");
  file("d/c");
  file("lone");
  EXPECT_EQ(walked({"d", "lone"}), (std::vector<std::string>{"d/a/z/deep", "d/b", "d/c", "lone"}));
}

// Links to files are followed and listed by the link's path; links to folders are not
// followed, and no loop of links (through a folder, or of links alone) holds the walk.
TEST_F(FileWalk, LinksToFilesOnlyAndNoLoop) {
  file("outside/disk.img");
  file("outside/other.img");
  link("d/to-file", "../outside/disk.img");
  link("d/to-folder", "../outside");
  link("d/up", "..");
  link("d/here", ".");
  link("d/a", "b");
  link("d/b", "a");
  link("d/self", "self");
  link("d/dangling", "nothing");
  EXPECT_EQ(walked({"d"}), std::vector<std::string>{"d/to-file"});
}

// A file reached twice (a link beside its file, a hard link, a place given twice) is listed
// once, by the first path; a folder given twice is searched once.
TEST_F(FileWalk, EachFileOnce) {
  file("d/a.img");
  link("d/b-link", "a.img");
  fs::create_hard_link(dir_ / "d/a.img", dir_ / "d/c-hard");
  file("e/e.img");
  EXPECT_EQ(walked({"d", "d/a.img", "e", "d", "e/e.img"}),
            (std::vector<std::string>{"d/a.img", "e/e.img"}));
}

TEST_F(FileWalk, APlaceThatCannotBeSearchedFails) {
  const std::string missing = (dir_ / "missing").string();
  const Failure failure = failure_of([&] { regular_files_under(std::vector{missing}); });
  EXPECT_EQ(failure.status(), exit_status::no_input);
  EXPECT_EQ(std::string(failure.what()),
            "cannot search '" + missing + "': No such file or directory");
  const Failure device =
      failure_of([] { regular_files_under(std::vector<std::string>{"/dev/null"}); });
  EXPECT_EQ(std::string(device.what()), "cannot search '/dev/null': Not a directory");
}

}  // namespace
}  // namespace vok::testing_support
