// A file read from start to end in pieces, advised as sequential, with reads retried when
// interrupted.

#include "platform/sequential_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/input_file.h"

namespace vok {

SequentialFile::SequentialFile(std::string path, std::string_view what)
    : path_(std::move(path)), what_(what), file_(-1) {
  // `path` has been moved from by now, so the open must use the member.
  InputFile input = open_input(path_, what_);
  if (S_ISREG(input.info.st_mode)) regular_size_ = static_cast<std::uint64_t>(input.info.st_size);
  file_ = std::move(input.file);
  ::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t SequentialFile::read(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  // One read may give less than asked, as a pipe does: with 100 bytes wanted and 60 got, the next
  // call asks for 40 at offset 60.
  while (filled < buffer.size()) {
    const ssize_t got = ::read(file_.get(), buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // The loop never asks for zero bytes, so 0 here can only mean the end.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

void SequentialFile::fail(int err) const { fail_read(what_, path_, err); }

}  // namespace vok
