#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vok {

// Writes `content` to `path` whole or not at all: into a new temporary file in the same
// directory (created with O_EXCL and mode 0666, so the umask applies as to any new file),
// which is then renamed over `path`. The temporary file is removed on any failure, and on
// SIGINT or SIGTERM while it exists (the signal then ends the process as it would have).
// Throws Failure: cannot_create when the temporary file cannot be created or renamed;
// io_error when writing or closing it fails. `what` names the file in messages ("recipe").
// `meanwhile`, when given, runs on this thread while the kernel writes (see write_all); when it
// throws, the write is let finish, the temporary file is removed and the exception goes on:
// a last check of the content that decides whether the file may stand.
void write_whole_file(const std::string& path, std::string_view content, std::string_view what,
                      const std::function<void()>& meanwhile = {});

}  // namespace vok
