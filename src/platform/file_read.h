// The platform's readers of a run's inputs, whole or mapped from the page cache.

#pragma once

// Reading the run's inputs: whole files into memory, or large ones mapped from the page
// cache; and letting the page cache go of last run's output.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "platform/input_file.h"
#include "platform/mapped_file.h"

namespace vok {

// Returns the whole content of the file at `path` as raw bytes. Regular files are read with
// one sized read into their final buffer; pipes and other streams are read to their end.
// The file is closed before returning, also on failure.
// Throws Failure (no_input) "cannot read <what> '<path>': <reason>" when it cannot be opened
// or read, "<what> '<path>' changed while it was being read" when a regular file's size,
// modification or change time differs after the read from when it was opened (cut off or
// rewritten meanwhile), and Failure (no_memory) when its content cannot be held. `what`
// names the file's role for the message ("recipe", "disk 3").
ByteBuffer read(const std::string& path, std::string_view what = "file");

// read() of a regular file of 8 MiB or more on up to `threads` threads, a piece a thread (a
// recipe of a million records); the same bytes and failures. Other files as read() reads them.
ByteBuffer read(const std::string& path, std::string_view what, int threads);

// What read() calls after each read system call that returned bytes: nothing, unless a test
// set a hook there (platform/file_read_test_helper.h) to change the file at a known point.
class ReadHook {
 public:
  static void between_reads() {
    if (hook()) hook()();
  }

 private:
  friend class FileReadTestHelper;
  static std::function<void()>& hook();
};

// A file's content as the run holds a disk: `bytes` maps a regular file of 2 MiB or more
// read-only from the page cache (no copy, no fresh memory; aligned so that 2 MiB folios
// map whole) and `source` tells whether the file changed since. Smaller files (an empty
// one has nothing to map), and what mmap refuses (pipes, devices, /proc files), are read as
// read() reads them; `source` is then empty.
struct LoadedFile {
  ByteBuffer bytes;
  std::optional<MappedSource> source;
};
// Throws Failure (no_input) as read() does.
LoadedFile map_or_read(const std::string& path, std::string_view what);

// map_or_read in its two steps, so that files opened one after another can be loaded side
// by side: the constructor opens the file (throwing as map_or_read does when it cannot),
// load() maps or reads it, once.
class FileToLoad {
 public:
  FileToLoad(std::string path, std::string_view what);
  LoadedFile load();

 private:
  std::string path_;
  std::string what_;
  InputFile open_;
};

// Has the kernel drop the cached pages of the regular file at `path` that are clean, without
// changing the file; a missing path, or anything but a regular file, is left alone. Never
// fails. For the output a run is about to empty: last run's image, still in the page cache,
// would otherwise keep its memory until the write truncates it, and the image would be
// made of memory the machine has to fetch first (see write_image's caller).
void drop_cached_pages(const std::string& path);

}  // namespace vok
