#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/file_descriptor.h"

namespace vok {

// A file read from start to end in pieces, for comparing a large file window by window
// without holding it whole.
class SequentialFile {
 public:
  // Opens `path` for reading. Throws Failure (no_input) "cannot read <what> '<path>': <reason>".
  SequentialFile(std::string path, std::string_view what);

  // Fills `buffer` as far as the file goes and returns the number of bytes read: less than
  // buffer.size() only at the end of the file. Throws Failure (no_input) on a read error.
  std::size_t read(std::span<std::uint8_t> buffer);

 private:
  [[noreturn]] void fail(int err) const;

  std::string path_;
  std::string what_;
  FileDescriptor file_;
};

}  // namespace vok
