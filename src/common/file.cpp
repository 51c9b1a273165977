#include "common/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "common/file_descriptor.h"

namespace vok {
namespace {

constexpr std::size_t first_stream_chunk = std::size_t{64} << 10;

struct Source {
  const std::string& path;
  std::string_view what;
};

[[noreturn]] void fail_read(const Source& source, int err) {
  throw Failure(exit_status::no_input, "cannot read " + std::string(source.what) + " '" +
                                           source.path + "': " + std::strerror(err));
}

// Reads into `buffer` from its current size on, growing it, until end of file.
void read_to_end(int fd, ByteBuffer& buffer, const Source& source) {
  std::size_t filled = buffer.size();
  for (;;) {
    if (filled == buffer.capacity()) {
      const std::size_t grown = buffer.capacity() < first_stream_chunk ? first_stream_chunk
                                                                       : buffer.capacity() * 2;
      buffer.reserve(grown, std::string(source.what) + " '" + source.path + "'");
    }
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.capacity() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_read(source, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  buffer.set_size(filled);
}

}  // namespace

ByteBuffer read(const std::string& path, std::string_view what) {
  const Source source{path, what};
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) fail_read(source, errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0) fail_read(source, errno);
  if (S_ISDIR(info.st_mode)) fail_read(source, EISDIR);
  ByteBuffer buffer;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    // Sized for the whole file plus one byte, so that the loop's last read sees the end
    // without growing the buffer (and a file that grew meanwhile is still read whole).
    buffer.reserve(static_cast<std::size_t>(info.st_size) + 1,
                   std::string(what) + " '" + path + "'", /*prefault=*/true);
  }
  read_to_end(file.get(), buffer, source);
  if (!file.close()) fail_read(source, errno);
  return buffer;
}

}  // namespace vok
