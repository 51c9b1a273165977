#pragma once

#include <string>
#include <string_view>

#include "common/byte_buffer.h"

namespace vok {

// Returns the whole content of the file at `path` as raw bytes. Regular files are read with
// one sized read into their final buffer; pipes and other streams are read to their end.
// The file is closed before returning, also on failure.
// Throws Failure (no_input) "cannot read <what> '<path>': <reason>" when it cannot be opened
// or read, and Failure (no_memory) when its content cannot be held. `what` names the file's
// role for the message ("recipe", "disk 3").
ByteBuffer read(const std::string& path, std::string_view what = "file");

}  // namespace vok
