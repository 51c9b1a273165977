// Tests of the image written: the output directory made, the digest of what was written, the
// summary line, refusals of directories and the tool's own streams, write errors.

#include "build/write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "build/digest.h"
#include "common/child_process.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "common/format.h"
#include "common/output_capture.h"
#include "common/scratch_dir.h"

namespace vok {
namespace {

using testing_support::failure_of;

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::StdoutCapture;
using testing_support::WorkingDirectory;
using testing_support::write_file;

// The working directory is <scratch>/top/work, so that its parent and grandparent are known.
class OutputDirectory : public ::testing::Test {
 protected:
  // The directory has to exist before it can be entered, which is why cwd_ is optional and filled
  // in here. The expected names are read back from the system instead of being built from
  // scratch_.path(), since that path may go through a symbolic link that current_path() resolves.
  OutputDirectory() {
    fs::create_directories(scratch_.path() / "top" / "work");
    cwd_.emplace(scratch_.path() / "top" / "work");
    work_ = fs::current_path().string();
    top_ = fs::current_path().parent_path().string();
    above_ = fs::current_path().parent_path().parent_path().string();
  }

  // Members are destroyed in reverse order, so cwd_ ends before the scratch directory that
  // contains it.
  ScratchDir scratch_;
  std::optional<WorkingDirectory> cwd_;
  std::string work_, top_, above_;
};

TEST_F(OutputDirectory, IsTheParentOfTheAbsoluteNormalisedPath) {
  struct Row {
    std::string path;
    std::string directory;
  };
  // None of the directories a, b or /abs/dir is made by the fixture, so the results come from the
  // text of the path. For example 'a/../../b/x.rom' goes from work to work/a, back to work, up to
  // top, then to top/b. A trailing separator is dropped first, which makes b the last name in
  // 'a/b/' and leaves work/a. An empty path stands for the working directory itself, whose parent
  // is top, and the root is its own parent.
  const Row cases[] = {
      {"out.rom", work_},
      {"a/b/out.rom", work_ + "/a/b"},
      {"/abs/dir/x.rom", "/abs/dir"},
      {"/x.rom", "/"},
      {"/", "/"},
      {"../x.rom", top_},
      {"../../x.rom", above_},
      {"a/../x.rom", work_},
      {"a/../../b/x.rom", top_ + "/b"},
      {"./x.rom", work_},
      {"a/./b/./x.rom", work_ + "/a/b"},
      {"..", above_},
      {".", top_},
      {"a//b///x.rom", work_ + "/a/b"},
      {"/abs//dir///x.rom", "/abs/dir"},
      {"a/b/", work_ + "/a"},
      {"a/b//", work_ + "/a"},
      {"/abs/dir/", "/abs"},
      {"", top_},
  };
  for (const Row& row : cases) {
    EXPECT_EQ(output_directory(row.path), row.directory) << "'" << row.path << "'";
  }
}

// Each test runs in a fresh scratch directory that is also the working directory.
class WriteImage : public ::testing::Test {
 protected:
  // The size of 1000 makes the summary need a thousands separator. The bytes run 1, 8, 15 and so
  // on, and repeat only after 256, so a shifted or zeroed part of the file would differ from the
  // image.
  WriteImage() : cwd_(scratch_.path()) {
    image_ = ByteBuffer::zeroed(1000, "the image");
    for (std::size_t i = 0; i < image_.size(); ++i) image_.data()[i] = std::uint8_t(i * 7 + 1);
  }

  // The image to hand to write_image, which takes it.
  Image image_copy() const { return ByteBuffer::copy_of(image_.bytes()); }

  // Goes through all levels and returns a set, so a comparison finds a stray file or directory at
  // any depth, whatever order the system lists them in.
  std::set<std::string> entries(const fs::path& dir) const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      names.insert(fs::relative(entry.path(), dir).string());
    }
    return names;
  }

  // Expects write_image to fail with `status` and a message naming `path` and `reason`,
  // with no summary line.
  void expect_failure(const std::string& path, int status, int reason) {
    SCOPED_TRACE(path);
    StdoutCapture stdout_capture;
    // A fresh copy goes in on each call because write_image takes the image over, which lets one
    // test call this helper repeatedly.
    const Failure failure = failure_of([&] { write_image(path, image_copy()); });
    const std::string message = failure.what();
    EXPECT_EQ(failure.status(), status) << message;
    EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(reason)), std::string::npos) << message;
    EXPECT_EQ(stdout_capture.text(), "");
  }

  // scratch_ has to stay above cwd_: the constructor passes scratch_.path() to cwd_, and members
  // are initialised in the order they are declared.
  ScratchDir scratch_;
  WorkingDirectory cwd_;
  Image image_;
};

TEST_F(WriteImage, CreatesMissingDirectoriesSeveralLevelsDeep) {
  StdoutCapture stdout_capture;
  write_image("a/b/c/d/out.rom", image_copy());
  EXPECT_EQ(stdout_capture.text(), "Wrote a/b/c/d/out.rom (1,000 bytes).\n");
  EXPECT_EQ(read_file("a/b/c/d/out.rom"), image_.text());
  EXPECT_TRUE(fs::is_directory("a/b/c/d"));
}

// write_image gives the image's digest and the written file's identity; below and above the size
// from which the kernel's workers write while the image is hashed.
TEST_F(WriteImage, WriteAndHashGivesTheDigestOfTheImageWritten) {
  // The larger size is 41,943,043 bytes; the odd 3 at the end leave a last piece that is not a
  // whole page.
  for (const std::size_t size : {std::size_t{1000}, (std::size_t{40} << 20) + 3}) {
    SCOPED_TRACE(size);
    Image image = ByteBuffer::zeroed(size, "the image");
    // The added i >> 20 changes the pattern in each MiB. With i * 7 alone every MiB would be
    // identical, and blocks written in the wrong order would go unnoticed.
    for (std::size_t i = 0; i < size; ++i) image.data()[i] = std::uint8_t(i * 7 + (i >> 20));
    const std::string content(image.text());  // the image's memory is released as it goes
    // Hashed before the move below, after which the image no longer belongs to this test.
    const std::string digest = sha256(image.bytes());
    StdoutCapture stdout_capture;
    const WrittenImage written = write_image("out.rom", std::move(image));
    EXPECT_EQ(stdout_capture.text(), "Wrote out.rom (" + group_thousands(size) + " bytes).\n");
    EXPECT_EQ(written.digest, digest);
    // EXPECT_TRUE on a comparison keeps a mismatch from printing two 40 MiB strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(read_file("out.rom") == content) << "the file differs from the image";
    const std::optional<FileIdentity> there = identity_at("out.rom", false);
    ASSERT_TRUE(there.has_value());
    EXPECT_TRUE(there->same_file(written.file));
  }
}

TEST_F(WriteImage, SummaryShowsThePathAsGiven) {
  // read_file below opens 'x/../z.rom' as given, and the system can only step back out of x if x
  // exists.
  fs::create_directory("x");
  const std::string absolute = scratch_ / "x/abs.rom";
  for (const std::string& path : {std::string("./x//y.rom"), std::string("x/../z.rom"), absolute}) {
    StdoutCapture stdout_capture;
    write_image(path, image_copy());
    EXPECT_EQ(stdout_capture.text(), "Wrote " + path + " (1,000 bytes).\n");
    EXPECT_EQ(read_file(path), image_.text()) << path;
  }
}

TEST_F(WriteImage, TruncatesALongerExistingFile) {
  write_file("out.rom", std::string(5000, 'x'));
  StdoutCapture stdout_capture;
  write_image("out.rom", image_copy());
  stdout_capture.text();
  // The old file had 5000 bytes; overwriting without truncation would leave 4000 of them after the
  // image.
  EXPECT_EQ(fs::file_size("out.rom"), 1000u);
  EXPECT_EQ(read_file("out.rom"), image_.text());
}

TEST_F(WriteImage, FileWhereTheDirectoryShouldBeCreatesNothing) {
  write_file("blocker", "keep me");
  // The first path has the file as its direct parent, the second needs two directories made below
  // it. Both must give the system's ENOTDIR, and the listing afterwards shows that no part of
  // sub/deeper was made.
  expect_failure("blocker/out.rom", exit_status::cannot_create, ENOTDIR);
  expect_failure("blocker/sub/deeper/out.rom", exit_status::cannot_create, ENOTDIR);
  EXPECT_EQ(entries(scratch_.path()), std::set<std::string>{"blocker"});
  EXPECT_EQ(read_file("blocker"), "keep me");
}

TEST_F(WriteImage, OutputPathNamingADirectoryFails) {
  fs::create_directory("existing");
  expect_failure("existing", exit_status::cannot_create, EISDIR);
  EXPECT_EQ(entries(scratch_.path()), std::set<std::string>{"existing"});
}

TEST_F(WriteImage, WriteErrorGivesTheSystemsReason) {
  struct stat info {};
  // /dev/full opens normally and then fails each write with ENOSPC. This reaches the error path
  // after a successful open, hence io_error here and cannot_create in the tests above.
  if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) GTEST_SKIP() << "no /dev/full";
  expect_failure("/dev/full", exit_status::io_error, ENOSPC);
}

TEST_F(WriteImage, PathEndingWithASeparatorNamesNoFile) {
  fs::create_directory("existing");
  for (const std::string path : {"newdir/", "existing/", "a/b//"}) {
    SCOPED_TRACE(path);
    StdoutCapture stdout_capture;
    const Failure failure = failure_of([&] { write_image(path, image_copy()); });
    EXPECT_EQ(failure.status(), exit_status::cannot_create);
    // The refusal has its own wording and no system reason, and is the same whether the directory
    // exists or not. The listing after the loop shows that neither newdir nor a was created on the
    // way.
    EXPECT_EQ(failure.message(), "output '" + path + "' ends with a separator and names no file");
    EXPECT_EQ(stdout_capture.text(), "");
  }
  EXPECT_EQ(entries(scratch_.path()), std::set<std::string>{"existing"});
}

// The report goes to standard output after the image is written: an output that is the
// same file as standard output (or standard error) would be overwritten by it. The child
// that runs write_image has both streams on temporary files.
TEST_F(WriteImage, OutputThatIsTheToolsOwnStreamIsRefused) {
  struct Row {
    const char* path;
    const char* stream;
  };
  const Row cases[] = {
      {"/dev/stdout", "standard output; the report would corrupt the image"},
      {"/proc/self/fd/1", "standard output; the report would corrupt the image"},
      {"/dev/stderr", "standard error; the messages would corrupt the image"},
      {"/proc/self/fd/2", "standard error; the messages would corrupt the image"},
  };
  for (const Row& row : cases) {
    // /proc/self means whichever process opens it, so inside the child these names lead to the
    // child's own streams and not to those of the test program.
    const auto result = testing_support::run_in_child([&] { write_image(row.path, image_copy()); });
    EXPECT_EQ(result.status, exit_status::cannot_create) << row.path;
    // Empty output shows that the refusal came before any image byte or summary reached the
    // stream.
    EXPECT_EQ(result.out, "") << row.path;
    EXPECT_EQ(result.err, std::string("apply-vok: output '") + row.path + "' is the tool's own " +
                              row.stream + "\n")
        << row.path;
  }
}

// A working directory deeper than PATH_MAX: a missing directory below it cannot be made by
// its absolute name, and the failure says so; an existing one is still written to.
TEST_F(WriteImage, DirectoryPastPathMaxGivesTheRealReason) {
  const auto result = testing_support::run_in_child([&] {
    const std::string level(200, 'd');
    int depth = 0;
    // Each level adds 201 characters with its separator, so 25 levels give over 5000, past Linux's
    // PATH_MAX of 4096. They are entered one at a time by relative name because the full name
    // would be too long to use. Exit codes 90 and 91 tell a failed setup from a failed cleanup.
    for (; depth < 25; ++depth) {
      if (::mkdir(level.c_str(), 0755) != 0 || ::chdir(level.c_str()) != 0) std::exit(90);
    }
    try {
      write_image("here.rom", image_copy());
      write_image("missing/out.rom", image_copy());
    } catch (const Failure& failure) {
      // Printed without a newline, so that the parent can match both the start, with the status,
      // and the end, with the system's reason.
      std::fprintf(stderr, "%d %s", failure.status(), failure.what());
    }
    ::unlink("here.rom");
    // Climbs back out by the same count of levels. rmdir removes only empty directories, so
    // here.rom has to be gone before the deepest one is removed.
    for (; depth > 0; --depth) {
      if (::chdir("..") != 0 || ::rmdir(level.c_str()) != 0) std::exit(91);
    }
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Wrote here.rom (1,000 bytes).\n");
  // 73 is the failure's status as printed by the child; the child itself handles the failure and
  // still exits with 0.
  EXPECT_TRUE(result.err.starts_with("73 cannot create directory '/")) << result.err;
  EXPECT_TRUE(result.err.ends_with("/missing': " + std::string(std::strerror(ENAMETOOLONG))))
      << result.err;
}

}  // namespace
}  // namespace vok
