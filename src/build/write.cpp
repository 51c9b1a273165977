#include "build/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "build/overlapped_write.h"
#include "common/console.h"
#include "common/failure.h"
#include "common/file_descriptor.h"

namespace vok {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int status, const std::string& what, int err) {
  throw Failure(status, what + ": " + std::strerror(err));
}

// Creates `directory` and its missing ancestors when nothing at all stands at its path.
// Anything already there (a directory, a file, a dangling link) is left for the open that
// follows to judge.
void ensure_directory(const std::string& directory) {
  struct stat info {};
  if (lstat(directory.c_str(), &info) == 0 || errno != ENOENT) return;
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) {
    throw Failure(exit_status::cannot_create,
                  "cannot create directory '" + directory + "': " + error.message());
  }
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

void write_image(const std::string& out_rom, const Image& image,
                 const std::function<void()>& meanwhile) {
  ensure_directory(output_directory(out_rom));
  FileDescriptor file(::open(out_rom.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) fail(exit_status::cannot_create, "cannot create '" + out_rom + "'", errno);
  const int error = write_overlapped(file.get(), image.bytes(), meanwhile);
  if (error != 0) fail(exit_status::io_error, "cannot write '" + out_rom + "'", error);
  if (!file.close()) fail(exit_status::io_error, "cannot write '" + out_rom + "'", errno);
  print_out("Wrote " + out_rom + " (" + group_thousands(image.size()) + " bytes).");
}

}  // namespace vok
