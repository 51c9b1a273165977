#include "build/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "build/digest.h"
#include "common/console.h"
#include "common/failure.h"
#include "common/file_descriptor.h"
#include "common/file_identity.h"
#include "common/file_io.h"

namespace vok {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int status, const std::string& what, int err) {
  throw Failure(status, what + ": " + std::strerror(err));
}

// Creates `directory` and its missing ancestors when nothing at all stands at its path.
// Anything already there (a directory, a file, a dangling link) is left for the open that
// follows to judge. Returns 0, or the errno that kept the directory from being looked at
// (its absolute name too long, for one), which the open may then have to report.
int ensure_directory(const std::string& directory) {
  struct stat info {};
  if (lstat(directory.c_str(), &info) == 0) return 0;
  if (errno != ENOENT) return errno;
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) {
    throw Failure(exit_status::cannot_create,
                  "cannot create directory '" + directory + "': " + error.message());
  }
  return 0;
}

// Refuses an output that is the file, FIFO or socket this process reports to: the report
// written after the image would land in it. Devices such as /dev/null take both.
void check_not_own_stream(const std::string& out_rom) {
  const std::optional<FileIdentity> output = identity_at(out_rom, true);
  if (!output || !output->stream_like) return;
  const std::pair<int, const char*> streams[] = {
      {STDOUT_FILENO, "standard output; the report would corrupt the image"},
      {STDERR_FILENO, "standard error; the messages would corrupt the image"}};
  for (const auto& [fd, why] : streams) {
    const std::optional<FileIdentity> stream = identity_of_descriptor(fd);
    if (stream && stream->same_file(*output)) {
      throw Failure(exit_status::cannot_create,
                    "output '" + out_rom + "' is the tool's own " + why);
    }
  }
}

// write_image, running `meanwhile` once while the kernel copies the image into the file.
FileIdentity write_image_with(const std::string& out_rom, const Image& image,
                              const std::function<void()>& meanwhile,
                              WriteProgress* progress = nullptr) {
  if (out_rom.ends_with('/')) {
    throw Failure(exit_status::cannot_create,
                  "output '" + out_rom + "' ends with a separator and names no file");
  }
  check_not_own_stream(out_rom);
  const std::string directory = output_directory(out_rom);
  const int lookup_error = ensure_directory(directory);
  FileDescriptor file(::open(out_rom.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid() && errno == ENOENT && lookup_error == ENAMETOOLONG) {
    // The directory is missing and its absolute name is too long to be made.
    fail(exit_status::cannot_create, "cannot create directory '" + directory + "'", ENAMETOOLONG);
  }
  if (!file.valid()) fail(exit_status::cannot_create, "cannot create '" + out_rom + "'", errno);
  const std::optional<FileIdentity> written = identity_of_descriptor(file.get());
  const int error = write_all(file.get(), image.bytes(), meanwhile, {}, progress);
  if (error != 0) fail(exit_status::io_error, "cannot write '" + out_rom + "'", error);
  if (!file.close()) fail(exit_status::io_error, "cannot write '" + out_rom + "'", errno);
  print_out("Wrote " + out_rom + " (" + group_thousands(image.size()) + " bytes).");
  return written.value_or(FileIdentity{});
}

}  // namespace

std::string output_directory(const std::string& path) {
  std::error_code error;
  fs::path absolute = path.empty() ? fs::current_path(error) : fs::absolute(path, error);
  if (error) absolute = path;  // no working directory to join: judge the path as given
  fs::path normal = absolute.lexically_normal();
  // A trailing separator leaves an empty last component; the directory is above it.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.parent_path().string();
}

std::string group_thousands(std::uint64_t size) {
  const std::string digits = std::to_string(size);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

FileIdentity write_image(const std::string& out_rom, const Image& image) {
  return write_image_with(out_rom, image, {});
}

WrittenImage write_and_hash_image(const std::string& out_rom, Image image) {
  // The image's pages that are both in the file and hashed are done with: each stretch goes
  // back to the system as soon as it is, and the file's page cache takes that memory, freed
  // a moment ago, instead of as much again of fresh memory.
  std::size_t hashed = 0, written = 0, released = 0;
  const auto release_done = [&] {
    const std::size_t done = std::min(hashed, written);
    if (done <= released) return;
    image.release(released, done);
    released = done;
  };
  WriteProgress progress;
  progress.written = [&](std::size_t n) {
    written = n;
    release_done();
  };
  std::string digest;
  FileIdentity file = write_image_with(
      out_rom, image,
      [&] {
        digest = sha256(image.bytes(), [&](std::size_t n) {
          hashed += n;
          progress.poll();
          release_done();
        });
      },
      &progress);
  return {std::move(file), std::move(digest)};
}

}  // namespace vok
