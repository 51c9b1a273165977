// Tests of the output replaced whole: modes and links kept, FIFOs and devices written directly,
// the old file kept without a commit, signals, the name taken only if still what it was.

#include "platform/replaced_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "common/failure.h"
#include "common/failure_of.h"
#include "common/scratch_dir.h"
#include "platform/file_identity.h"
#include "platform/file_write.h"
#include "platform/replaced_file_test_helper.h"

namespace vok {
namespace {

using testing_support::failure_of;

using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

std::size_t entries_in(const std::filesystem::path& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

// Whether the file system of `dir` makes unnamed files (O_TMPFILE).
bool makes_unnamed_files(const std::filesystem::path& dir) {
  const FileDescriptor file(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  return file.valid();
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Replaces `path` with `content` as vok make does: temporary file, write, commit.
void replace_with(const std::string& path, std::string_view content) {
  ReplacedFile file(path, "recipe");
  ASSERT_FALSE(file.direct());
  ASSERT_EQ(FileWrite(file.temporary_fd(), bytes_of(content)).finish(), 0);
  file.commit();
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

TEST(ReplacedFile, ANewFileHasTheModeOfANewFile) {
  ScratchDir dir;
  const mode_t old_mask = ::umask(027);
  replace_with(dir / "made.vok", "VOKv1\n");
  ::umask(old_mask);
  EXPECT_EQ(read_file(dir / "made.vok"), "VOKv1\n");
  EXPECT_EQ(mode_of(dir / "made.vok") & 07777, 0640u);
  EXPECT_EQ(entries_in(dir.path()), 1u);  // no temporary file left
}

// The replaced file keeps its permission bits, whatever the umask; a link to it stays a
// link, and the file it leads to is the one replaced.
TEST(ReplacedFile, AReplacedFileKeepsItsModeAndItsLinks) {
  ScratchDir dir;
  for (const mode_t mode : {0600u, 0640u, 0755u}) {
    write_file(dir / "made.vok", std::string(10000, 'x'));
    ASSERT_EQ(::chmod((dir / "made.vok").c_str(), mode), 0);
    replace_with(dir / "made.vok", "short");
    EXPECT_EQ(read_file(dir / "made.vok"), "short");
    EXPECT_EQ(mode_of(dir / "made.vok") & 07777, mode);
  }
  if (::geteuid() == 0) {  // only root may give a file away: it then keeps its owner
    ASSERT_EQ(::chown((dir / "made.vok").c_str(), 4321, 4322), 0);
    replace_with(dir / "made.vok", "owned");
    struct stat status {};
    ASSERT_EQ(::stat((dir / "made.vok").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
  }
  ASSERT_EQ(::symlink("made.vok", (dir / "link.vok").c_str()), 0);
  replace_with(dir / "link.vok", "through the link");
  EXPECT_TRUE(S_ISLNK(mode_of(dir / "link.vok")));
  EXPECT_EQ(read_file(dir / "made.vok"), "through the link");
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

// The temporary file is made before any work, under a short name of its own: a directory
// that cannot take it fails at once, and the longest name a directory takes works.
TEST(ReplacedFile, TheTemporaryFileIsMadeAtOnceAndFitsWhereTheNameFits) {
  ScratchDir dir;
  const Failure failure =
      failure_of([&] { ReplacedFile file(dir / "missing/made.vok", "recipe"); });
  EXPECT_EQ(failure.status(), exit_status::cannot_create);
  EXPECT_EQ(failure.message(),
            "cannot create recipe '" + (dir / "missing/made.vok") + "': No such file or directory");
  std::filesystem::create_directory(dir / "taken");
  EXPECT_THROW(ReplacedFile(dir / "taken", "recipe"), Failure);
  EXPECT_EQ(entries_in(dir.path()), 1u);
  const std::string longest(255, 'n');
  replace_with(dir / longest, "long");
  EXPECT_EQ(read_file(dir / longest), "long");
  for (const bool named : {false, true}) {
    use_named_temporary_files(named);
    {
      ReplacedFile pending(dir / "later.vok", "recipe");
      // A named temporary file is there before anything is written; an unnamed one, where
      // the file system makes them, shows no name at all.
      EXPECT_EQ(entries_in(dir.path()), named || !makes_unnamed_files(dir.path()) ? 3u : 2u);
    }
    EXPECT_EQ(entries_in(dir.path()), 2u) << named;  // gone again without a commit
  }
  use_named_temporary_files(false);
}

// A FIFO or a device is written into directly, never replaced by a regular file.
TEST(ReplacedFile, AFifoOrADeviceIsWrittenDirectly) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string carried;
  std::thread reader([&] { carried = read_file(dir / "fifo"); });
  {
    ReplacedFile file(dir / "fifo", "recipe");
    ASSERT_TRUE(file.direct());
    FileDescriptor fd = file.open_direct();
    EXPECT_EQ(write_to_stream(fd.get(), bytes_of("through the fifo")), 0);
  }
  reader.join();
  EXPECT_EQ(carried, "through the fifo");
  EXPECT_TRUE(S_ISFIFO(mode_of(dir / "fifo")));
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {  // root only
    ReplacedFile file(dir / "null", "recipe");
    EXPECT_TRUE(file.direct());
    EXPECT_TRUE(S_ISCHR(mode_of(dir / "null")));
  }
  EXPECT_LE(entries_in(dir.path()), 2u);
}

// Content written but not committed, as when a check fails during the write: the old file
// stays as it was and no temporary file remains.
TEST(ReplacedFile, WithoutACommitTheOldFileStays) {
  ScratchDir dir;
  write_file(dir / "made.vok", "old");
  const std::string content(std::size_t{40} << 20, 'n');  // written by the kernel's workers
  {
    ReplacedFile file(dir / "made.vok", "recipe");
    FileWrite write(file.temporary_fd(), bytes_of(content));
  }
  EXPECT_EQ(read_file(dir / "made.vok"), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// Every signal that ends a process by default removes the temporary file first, and then
// ends the process as it would have: nothing left in the directory.
TEST(ReplacedFile, ASignalThatEndsTheProcessRemovesTheTemporaryFile) {
  for (const int signal_number :
       {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2}) {
    ScratchDir dir;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The signal's default, as a program starts with it: the end-to-end tests in this
      // process ignore SIGPIPE, and the child inherits what they set.
      ::signal(signal_number, SIG_DFL);
      ReplacedFile file(dir / "made.vok", "recipe");
      ::raise(signal_number);
      ::_exit(0);  // not reached: the signal ends the child
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wait_status)) << signal_number;
    EXPECT_EQ(WTERMSIG(wait_status), signal_number);
    EXPECT_EQ(entries_in(dir.path()), 0u) << signal_number;
  }
}

// A signal ignored when the program started stays ignored: the run goes on to its end.
TEST(ReplacedFile, ASignalIgnoredAtStartStaysIgnored) {
  ScratchDir dir;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ReplacedFile file(dir / "made.vok", "recipe");
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    if (FileWrite(file.temporary_fd(), bytes_of("done")).finish() != 0) ::_exit(1);
    file.commit();
    ::_exit(0);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  EXPECT_EQ(read_file(dir / "made.vok"), "done");
}

// What may stand under the output's name at the start, and what may be put there while the
// content is made: the name is taken only while it is still what it was, whatever kind of
// temporary file is used, and whatever was put there is left exactly as it is.
struct MeanwhileRow {
  const char* name;
  bool exists_at_start;  // "out" holds "old" when the file is made
  Overwrite overwrite;
  std::string planted;  // "file": a new file "other" put at "out"; "link": a link to "victim"
};

TEST(ReplacedFile, TheNameIsTakenOnlyIfStillWhatItWas) {
  const MeanwhileRow rows[] = {
      {"free, then a file (no -f)", false, Overwrite::refuse, "file"},
      {"free, then a file (-f)", false, Overwrite::allow, "file"},
      {"free, then a link (no -f)", false, Overwrite::refuse, "link"},
      {"free, then a link (-f)", false, Overwrite::allow, "link"},
      {"a file, then another file (-f)", true, Overwrite::allow, "file"},
      {"a file, then a link (-f)", true, Overwrite::allow, "link"},
  };
  for (const bool named : {false, true}) {
    use_named_temporary_files(named);
    for (const MeanwhileRow& row : rows) {
      ScratchDir dir;
      write_file(dir / "victim", "secret");
      if (row.exists_at_start) write_file(dir / "out", "old");
      std::optional<ReplacedFile> file;
      file.emplace(dir / "out", "image", row.overwrite);
      ASSERT_EQ(FileWrite(file->temporary_fd(), bytes_of("new")).finish(), 0);
      // Made aside and renamed in, as a second run would put its file there.
      if (row.planted == "file") {
        write_file(dir / "planted", "other");
      } else {
        ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "planted").c_str()), 0);
      }
      std::filesystem::rename(dir / "planted", dir / "out");
      const Failure failure = failure_of([&] { file->commit(); });
      file.reset();
      EXPECT_EQ(failure.status(), exit_status::cannot_create) << row.name;
      EXPECT_EQ(failure.message(), "output '" + (dir / "out") + "' was " +
                                       (row.exists_at_start ? "replaced" : "created") +
                                       " meanwhile by something else; it was left as it is")
          << row.name;
      EXPECT_EQ(read_file(dir / "victim"), "secret") << row.name;
      EXPECT_EQ(read_file(dir / "out"), row.planted == "file" ? "other" : "secret") << row.name;
      EXPECT_EQ(row.planted == "link", S_ISLNK(mode_of(dir / "out"))) << row.name;
      EXPECT_EQ(entries_in(dir.path()), 2u) << row.name << ": no temporary file is left";
    }
  }
  use_named_temporary_files(false);
}

// The name is taken also when what stood there at the start was removed meanwhile; a file
// that is still the one found at the start is replaced, and so is a link that leads nowhere.
TEST(ReplacedFile, AFileRemovedMeanwhileLeftAloneOrALinkToNothingIsReplaced) {
  for (const bool named : {false, true}) {
    use_named_temporary_files(named);
    ScratchDir dir;
    write_file(dir / "gone", "old");
    write_file(dir / "kept", "old");
    for (const char* name : {"gone", "kept"}) {
      ReplacedFile file(dir / name, "image");
      ASSERT_EQ(FileWrite(file.temporary_fd(), bytes_of("new")).finish(), 0);
      if (std::string(name) == "gone") std::filesystem::remove(dir / name);
      file.commit(ReplacedFile::Commit::cached);
      EXPECT_EQ(read_file(dir / name), "new") << name << " named " << named;
    }
    EXPECT_EQ(entries_in(dir.path()), 2u);
    // A link that leads nowhere is replaced itself, never followed to make what it names.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    ReplacedFile file(dir / "dangling", "image", Overwrite::refuse);
    ASSERT_EQ(FileWrite(file.temporary_fd(), bytes_of("new")).finish(), 0);
    file.commit(ReplacedFile::Commit::cached);
    EXPECT_FALSE(S_ISLNK(mode_of(dir / "dangling")));
    EXPECT_EQ(read_file(dir / "dangling"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  }
  use_named_temporary_files(false);
}

// Without -f an existing file is refused at once, before anything is made.
TEST(ReplacedFile, AnExistingFileWithoutOverwriteIsRefused) {
  ScratchDir dir;
  write_file(dir / "out", "old");
  const Failure failure =
      failure_of([&] { ReplacedFile file(dir / "out", "image", Overwrite::refuse); });
  EXPECT_EQ(failure.status(), exit_status::cannot_create);
  EXPECT_EQ(failure.message(), "output '" + (dir / "out") + "' exists; use -f to replace it");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// A FIFO found at the start is written into only while it is still that FIFO: a regular file
// or a link put in its place is never opened for writing.
TEST(ReplacedFile, ADirectTargetReplacedMeanwhileIsNotWritten) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ReplacedFile file(dir / "fifo", "image");
  ASSERT_TRUE(file.direct());
  write_file(dir / "planted", "other");
  std::filesystem::rename(dir / "planted", dir / "fifo");
  const Failure failure = failure_of([&] { file.open_direct(); });
  EXPECT_EQ(failure.status(), exit_status::cannot_create);
  EXPECT_EQ(read_file(dir / "fifo"), "other");
}

// A process killed outright (SIGKILL, which no handler sees) leaves no temporary file where
// the file system makes unnamed ones; with named ones the handlers cover every other signal.
TEST(ReplacedFile, AKilledProcessLeavesNoTemporaryFile) {
  ScratchDir dir;
  if (!makes_unnamed_files(dir.path())) GTEST_SKIP() << "no unnamed files on this file system";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ReplacedFile file(dir / "made.vok", "recipe");
    const std::string content(std::size_t{1} << 20, 'r');
    if (FileWrite(file.temporary_fd(), bytes_of(content)).finish() != 0) ::_exit(1);
    (void)!::write(ready[1], "w", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(wait_status));
  EXPECT_EQ(entries_in(dir.path()), 0u);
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
