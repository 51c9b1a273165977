#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/fatal_signals.h"
#include "common/file_descriptor.h"

namespace vok {

// An output file that a tool replaces whole or not at all. What stands at the path decides
// how, once, before any work:
// - a regular file (a symbolic link to one: the file it leads to), or nothing: a temporary
//   file is made at once in the same directory under a short name of its own (".vok-" and
//   six characters, so that it fits wherever the target's name does), written, flushed to
//   the disk, and renamed over the target by commit(); the directory is flushed after. It
//   takes the permission bits of the file it replaces (and, where the process may, its
//   owner and group); a new file gets 0666 less the umask. It is removed on every way out
//   before commit(), and by the signals that end a process (see fatal_signals.h);
// - anything else (a device, a FIFO, a socket, a terminal): nothing is made; the path is
//   opened and written directly when the content is ready (open_direct()).
class ReplacedFile {
 public:
  // Throws Failure (cannot_create) "cannot create <what> '<path>': <reason>" when the
  // temporary file cannot be made (a missing or read-only directory) or `path` names a
  // directory.
  ReplacedFile(std::string path, std::string_view what);
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // True for a target that is written directly (not a regular file).
  bool direct() const { return !temporary_.valid(); }

  // The temporary file, open for writing. REQUIRES: !direct().
  int temporary_fd() const { return temporary_.get(); }

  // Opens the target itself for writing. REQUIRES: direct(). Throws Failure (cannot_create).
  FileDescriptor open_direct() const;

  // Asks the system to start writing the temporary file's bytes [0, written) to the disk
  // now, without waiting, so that commit()'s flush finds less to do. Only advice: errors
  // are left to commit(). REQUIRES: !direct().
  void start_writeback(std::uint64_t written);

  // Flushes the temporary file to the disk, closes it and renames it over the target, then
  // flushes the directory: after a crash the target holds its old content or the new, whole.
  // REQUIRES: !direct(); the content is written. Throws Failure: io_error when flushing or
  // closing fails, cannot_create when the rename does; the temporary file is then removed.
  // With Commit::cached nothing is flushed: the rename comes at once and the system writes
  // the content back in its own time, as it does for a file written in place (vok apply's
  // image, which must cost no more than apply-vok's; a 1 GiB flush costs most of a second).
  enum class Commit { durable, cached };
  void commit(Commit how = Commit::durable);

 private:
  [[noreturn]] void fail(int status, std::string_view action, int error) const;

  std::string path_;  // as given, for messages
  std::string what_;  // "recipe"
  std::string base_;  // the target's name in its directory
  std::string temporary_name_;
  FileDescriptor directory_{-1};
  FileDescriptor temporary_{-1};
  std::unique_ptr<RemovedOnSignal> on_signal_;
  std::uint64_t writeback_started_ = 0;  // start_writeback() has asked for [0, this)
};

}  // namespace vok
