// settle_output and ReplacedFile: where a run's one output goes, settled before any work.

#pragma once

// An output that a tool replaces whole or not at all, and the one place that settles where
// a tool's output goes: standard output, a device or FIFO written into, or a regular file
// whose name is taken only by a complete, flushed file.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fatal_signals.h"
#include "platform/file_descriptor.h"
#include "platform/file_identity.h"

namespace vok {

class Writeback;  // platform/file_write.h

// Whether an existing regular file may be replaced: without -f, a tool refuses it.
enum class Overwrite { refuse, allow };

// An output file that a tool replaces whole or not at all. What stands at the path decides
// how, once, before any work:
// - a regular file (a symbolic link to one: the file it leads to), or nothing: the new
//   content goes to a temporary file in the same directory, made at once. Where the system
//   allows it the file has no name until commit() links it in (so that no kill, crash or
//   power loss leaves one behind); elsewhere it is named ".vok-" and six characters (so that
//   it fits wherever the target's name does) and removed on every way out before commit(),
//   and by the signals that end a process (see fatal_signals.h). It takes the permission
//   bits of the file it replaces (and, where the process may, its owner and group); a new
//   file gets 0666 less the umask. Every later step works relative to the directory opened
//   here, so a link planted in the path meanwhile is never followed;
// - anything else (a device, a FIFO, a socket, a terminal): nothing is made; the path is
//   opened and written directly when the content is ready (open_direct()), and only if it
//   is still the file found here.
class ReplacedFile {
 public:
  // Throws Failure (cannot_create): "cannot create <what> '<path>': <reason>" when the
  // temporary file cannot be made (a missing or read-only directory) or `path` names a
  // directory; "output '<path>' exists; use -f to replace it" for a regular file there
  // under Overwrite::refuse.
  ReplacedFile(std::string path, std::string_view what, Overwrite overwrite = Overwrite::allow);
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // True for a target that is written directly (not a regular file).
  bool direct() const { return direct_; }

  // The temporary file, open for writing. REQUIRES: !direct().
  int temporary_fd() const { return temporary_.get(); }

  // Opens the target itself for writing. REQUIRES: direct(). Throws Failure (cannot_create)
  // when it cannot be opened, or when what stands at the path is no longer the file that
  // stood there at the start.
  FileDescriptor open_direct() const;

  // Lets go of the cached pages of the file this one is to replace, so that the new content
  // is made of memory freed a moment ago. Only advice. REQUIRES: !direct().
  void drop_replaced_pages() const;

  // Asks the system to start writing the temporary file's bytes [0, written) to the disk
  // now, without waiting, so that commit()'s flush finds less to do. Only advice: errors
  // are left to commit(). `whole`, when known, is the size the file will have: a file of an
  // eighth of the machine's memory or more has its pages dropped from the page cache some
  // way behind, once on the disk, so that it does not push its inputs and the rest of the
  // cache out (see Writeback). REQUIRES: !direct().
  void start_writeback(std::uint64_t written, std::uint64_t whole = 0);

  // Flushes the temporary file to the disk, closes it and gives it the target's name, then
  // flushes the directory: after a crash the target holds its old content or the new, whole.
  // The name is taken only if it is still what it was at the start: free, or the same file.
  // REQUIRES: !direct(); the content is written. Throws Failure: io_error when flushing or
  // closing fails; cannot_create when the name cannot be taken, or something else took it
  // or replaced it meanwhile ("output '<path>' was created meanwhile by something else; it
  // was left as it is", "... was replaced meanwhile ..."); the temporary file is then gone.
  // With Commit::cached nothing is flushed: the name is taken at once and the system writes
  // the content back in its own time.
  enum class Commit { durable, cached };
  void commit(Commit how = Commit::durable);

 private:
  friend class ReplacedFileTestHelper;
  // Whether every ReplacedFile names its temporary file at once, as where the system has no
  // unnamed files; only tests set it (platform/replaced_file_test_helper.h).
  static bool& named_temporary_files_only();

  [[noreturn]] void fail(int status, std::string_view action, int error) const;
  [[noreturn]] void fail_taken(std::string_view how) const;
  void make_named_temporary();
  void take_name_if_free();
  void replace_checked_file();
  void link_under_temporary_name();

  std::string path_;  // as given, for messages
  std::string what_;  // "recipe"
  std::string base_;  // the target's name in its directory
  bool direct_ = false;
  std::optional<FileIdentity> found_;  // what stood at the target at the start, if anything
  bool unnamed_ = false;               // the temporary file has no name yet (O_TMPFILE)
  std::string temporary_name_;         // its name, when it has one
  FileDescriptor directory_{-1};
  FileDescriptor temporary_{-1};
  std::unique_ptr<RemovedOnSignal> on_signal_;
  std::uint64_t writeback_started_ = 0;  // start_writeback() has asked for [0, this)
  // Its requests in flight; after temporary_, so that they are done before it is closed.
  std::unique_ptr<Writeback> writeback_;
};

// Where a tool's one output goes, settled once before any work: standard output ("-", or a
// path that names the very file standard output is, such as /dev/stdout, which is then
// written at its own position), or `file`.
struct OutputTarget {
  bool standard_output = false;
  std::unique_ptr<ReplacedFile> file;  // when not standard output

  // How reports name it: "standard output", or the path as given.
  std::string name;
  // What stood there when it was settled (for standard output, its file), as refusals to
  // write over an input compare it.
  std::optional<FileIdentity> identity;

  // Whether what is written goes to a temporary file that takes the name only when kept,
  // rather than straight out (standard output, a device, a FIFO).
  bool kept_apart() const { return file && !file->direct(); }
};

// Settles the output `out` of a run whose inputs are `inputs`, refusing, before any work,
// an output that would write over an input (standard output included: `>> disk3.dsk`).
// Throws Failure (cannot_create) as refuse_writing_over_inputs and ReplacedFile do.
OutputTarget settle_output(const std::string& out, std::string_view what, Overwrite overwrite,
                           std::span<const NamedInput> inputs);

}  // namespace vok
