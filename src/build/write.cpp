// Step 8, the image written: the output's directory made, the file opened, and the image hashed
// while FileWrite copies it in, each stretch given back once written and hashed.

#include "build/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "build/sha256.h"
#include "common/failure.h"
#include "common/format.h"
#include "platform/console.h"
#include "platform/file_descriptor.h"
#include "platform/file_identity.h"
#include "platform/file_write.h"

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
    if (is_open_as(output, fd)) {
      throw Failure(exit_status::cannot_create,
                    "output '" + out_rom + "' is the tool's own " + why);
    }
  }
}

// Opens the output for writing (creating its directory when missing), after the checks
// that must come before anything is created.
FileDescriptor open_output(const std::string& out_rom) {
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
  return file;
}

// Hashes `image` while `write` puts it into the file. The pages that are both in the file
// and hashed are done with: each stretch goes back to the system as soon as it is, and the
// file's page cache takes that memory, freed a moment ago, instead of as much again of
// fresh memory.
std::string hash_while_writing(Image& image, FileWrite& write) {
  constexpr std::size_t piece = std::size_t{4} << 20;
  Sha256 hash;
  std::size_t released = 0;
  for (std::size_t hashed = 0; hashed < image.size();) {
    const std::size_t end = std::min(image.size(), hashed + piece);
    hash.update(image.bytes().subspan(hashed, end - hashed));
    hashed = end;
    const std::size_t done = std::min(hashed, write.written());
    if (done > released) {
      image.release(released, done);
      released = done;
    }
  }
  return hash.hex_digest();
}

// Writes `image` into the file open as `fd` and returns sha256(image), hashed while the
// kernel copies it into the file. Throws Failure (io_error) when the write fails.
std::string write_hashed(int fd, Image image, const std::string& name) {
  FileWrite write(fd, image.bytes());
  std::string digest = hash_while_writing(image, write);
  const int error = write.finish();
  if (error != 0) fail_write("", name, error);
  return digest;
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

WrittenImage write_image(const std::string& out_rom, Image image) {
  FileDescriptor file = open_output(out_rom);
  const std::optional<FileIdentity> written = identity_of_descriptor(file.get());
  const std::size_t size = image.size();
  std::string digest = write_hashed(file.get(), std::move(image), out_rom);
  if (!file.close()) fail_write("", out_rom, errno);
  print_out("Wrote " + out_rom + " (" + group_thousands(size) + " bytes).");
  return {written.value_or(FileIdentity{}), std::move(digest)};
}

}  // namespace vok
