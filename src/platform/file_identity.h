// Which file a descriptor or a path names, and the one rule for refusing to write over an
// input or into the run's own report stream.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

struct stat;

namespace vok {

// Which file an open descriptor or a path names: its device and inode, and whether it is a
// regular file, a FIFO or a socket (the kinds whose bytes a second writer would mix with
// ours), as opposed to a device or a directory.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regular = false;
  bool stream_like = false;  // a regular file, a FIFO or a socket
  // When the inode last changed (seconds, nanoseconds): with the device and inode, it tells a
  // file from one that took its inode number after it was removed.
  std::pair<std::int64_t, std::int64_t> changed{-1, -1};

  bool same_file(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The identity of the file that `info` (from stat() or fstat()) describes.
FileIdentity identity_of_status(const struct stat& info);

// The identity of the file open as `fd`, or nothing when it is not open.
std::optional<FileIdentity> identity_of_descriptor(int fd);

// The identity of what `path` names: with `follow_links`, the file a symbolic link leads
// to; without, the link itself. Nothing when nothing can be found there.
std::optional<FileIdentity> identity_at(const std::string& path, bool follow_links);

// Whether `file` (what a path names) is the very file open as `fd` (standard output, say):
// the one test behind both "-o /dev/stdout is standard output" and apply-vok's refusal of
// an output that is its own report stream.
bool is_open_as(const std::optional<FileIdentity>& file, int fd);

// An input of a run as a refusal to write over it names it: its role ("the image",
// "disk 3"), its path as given, and its identity, looked up once (none for standard input or
// a path with nothing there).
struct NamedInput {
  std::string role;
  std::string path;
  std::optional<FileIdentity> identity;
};

// Throws Failure (cannot_create) when the regular file `written` is one of `inputs`:
// "refusing to write the <what> over <role> '<out>'", or for standard output (`out` "-")
// "refusing to write the <what> to standard output, which is <role> '<path>'". Only regular
// files count: a device or a FIFO that is also an input (/dev/null as an unused disk) is
// written into, never replaced.
void refuse_writing_over_inputs(std::string_view what, const std::string& out,
                                const std::optional<FileIdentity>& written,
                                std::span<const NamedInput> inputs);

}  // namespace vok
