#include "common/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "common/failure.h"
#include "common/file_identity.h"
#include "common/scratch_dir.h"

namespace vok {
namespace {

using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

std::size_t entries_in(const std::filesystem::path& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

TEST(WholeFile, WritesANewFileWithTheModeOfANewFile) {
  ScratchDir dir;
  const mode_t old_mask = ::umask(027);
  write_whole_file(dir / "made.vok", "VOKv1\n", "recipe");
  ::umask(old_mask);
  EXPECT_EQ(read_file(dir / "made.vok"), "VOKv1\n");
  struct stat status {};
  ASSERT_EQ(::stat((dir / "made.vok").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(entries_in(dir.path()), 1u);  // no temporary file left
}

TEST(WholeFile, ReplacesALongerFileWhole) {
  ScratchDir dir;
  write_file(dir / "made.vok", std::string(10000, 'x'));
  write_whole_file(dir / "made.vok", "short", "recipe");
  EXPECT_EQ(read_file(dir / "made.vok"), "short");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WholeFile, MissingDirectoryFailsWith73AndLeavesNothing) {
  ScratchDir dir;
  try {
    write_whole_file(dir / "missing/made.vok", "x", "recipe");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status(), exit_status::cannot_create);
    EXPECT_EQ(failure.message(), "cannot create recipe '" + (dir / "missing/made.vok") +
                                     "': No such file or directory");
  }
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(WholeFile, RenameOntoADirectoryFailsAndRemovesTheTemporaryFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "taken");
  std::filesystem::create_directory(dir / "taken/inside");  // not empty: rename must fail
  EXPECT_THROW(write_whole_file(dir / "taken", "x", "recipe"), Failure);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// The content is checked while the kernel writes it: a check that throws leaves the old file
// as it was and no temporary file, and the check's exception is the one that comes out.
TEST(WholeFile, ACheckThatFailsDuringTheWriteLeavesTheOldFile) {
  ScratchDir dir;
  write_file(dir / "made.vok", "old");
  // Large enough to be written by the kernel's workers while the check runs.
  const std::string content(std::size_t{40} << 20, 'n');
  bool checked = false;
  try {
    write_whole_file(dir / "made.vok", content, "recipe", [&] {
      checked = true;
      throw Failure(exit_status::software, "the check failed");
    });
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), "the check failed");
  }
  EXPECT_TRUE(checked);
  EXPECT_EQ(read_file(dir / "made.vok"), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// SIGINT or SIGTERM while the temporary file exists removes it, and the signal then ends the
// process as it would have: no file at the target, nothing left in the directory.
TEST(WholeFile, SignalWhileWritingRemovesTheTemporaryFile) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    ScratchDir dir;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      write_whole_file(dir / "made.vok", std::string(std::size_t{1} << 20, 'x'), "recipe",
                       [&] { ::raise(signal_number); });
      ::_exit(0);  // not reached: the signal ends the child
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wait_status)) << signal_number;
    EXPECT_EQ(WTERMSIG(wait_status), signal_number);
    EXPECT_EQ(entries_in(dir.path()), 0u) << signal_number;
  }
}

TEST(FileIdentity, FollowsLinksWhenAskedAndTellsFilesApart) {
  ScratchDir dir;
  write_file(dir / "a", "1");
  write_file(dir / "b", "1");
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "soft").c_str()), 0);
  const auto a = identity_at(dir / "a", true);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->same_file(identity_at(dir / "hard", true).value()));
  EXPECT_TRUE(a->same_file(identity_at(dir / "soft", true).value()));
  EXPECT_FALSE(a->same_file(identity_at(dir / "soft", false).value()));  // the link itself
  EXPECT_FALSE(a->same_file(identity_at(dir / "b", true).value()));
  EXPECT_FALSE(identity_at(dir / "none", true).has_value());
}

}  // namespace
}  // namespace vok
