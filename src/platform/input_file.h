// The one opener of an input file and its "cannot read" failure, shared by every reader on the
// platform.

#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/file_descriptor.h"

namespace vok {

// An input file open for reading, with what fstat said about it when it was opened.
struct InputFile {
  FileDescriptor file;
  struct stat info;
};

// Opens `path` for reading; `what` names the input in messages ("disk 3", "recipe", "image").
// Throws Failure (no_input) "cannot read <what> '<path>': <reason>" when it cannot be opened
// or is a directory ("Is a directory").
InputFile open_input(const std::string& path, std::string_view what);

// Throws Failure (no_input) "cannot read <what> '<path>': <strerror(err)>": the one message for
// an input that fails to open or read.
[[noreturn]] void fail_read(std::string_view what, const std::string& path, int err);

}  // namespace vok
