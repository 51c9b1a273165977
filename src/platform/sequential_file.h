// A file read from start to end in pieces, for `vok check`'s comparison and hashing of the
// --image file without holding it whole.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_descriptor.h"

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

  // The file's size when it is a regular file (as it was when opened); none for a device, a
  // pipe or anything else whose length only reading to its end would tell, if it has one.
  std::optional<std::uint64_t> regular_size() const { return regular_size_; }

 private:
  [[noreturn]] void fail(int err) const;

  std::string path_;
  std::string what_;
  FileDescriptor file_;
  std::optional<std::uint64_t> regular_size_;
};

}  // namespace vok
