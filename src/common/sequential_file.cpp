/*
 * Reads a file front to back through one descriptor. The constructor opens it and turns
 * directories away; each read() then continues where the last one stopped. Failures in both leave
 * through fail(), which throws.
 */
#include "common/sequential_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"

namespace vok {

SequentialFile::SequentialFile(std::string path, std::string_view what)
    : path_(std::move(path)), what_(what), file_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (!file_.valid()) fail(errno);
  struct stat info {};
  if (::fstat(file_.get(), &info) != 0) fail(errno);
  // A directory opens read-only without error, so it must be refused here.
  if (S_ISDIR(info.st_mode)) fail(EISDIR);
  if (S_ISREG(info.st_mode)) regular_size_ = static_cast<std::uint64_t>(info.st_size);
  ::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t SequentialFile::read(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  // One call may give less than asked: after 300 of 1000 bytes, the next asks for 700.
  while (filled < buffer.size()) {
    const ssize_t got = ::read(file_.get(), buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

void SequentialFile::fail(int err) const {
  throw Failure(exit_status::no_input,
                "cannot read " + what_ + " '" + path_ + "': " + std::strerror(err));
}

}  // namespace vok
