// The one opener of an input and the one "cannot read" failure, directories refused.

#include "platform/input_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"

namespace vok {

InputFile open_input(const std::string& path, std::string_view what) {
  InputFile input{FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), {}};
  if (!input.file.valid()) fail_read(what, path, errno);
  if (::fstat(input.file.get(), &input.info) != 0) fail_read(what, path, errno);
  if (S_ISDIR(input.info.st_mode)) fail_read(what, path, EISDIR);
  return input;
}

void fail_read(std::string_view what, const std::string& path, int err) {
  throw Failure(exit_status::no_input,
                "cannot read " + std::string(what) + " '" + path + "': " + std::strerror(err))
      .about(path);
}

}  // namespace vok
