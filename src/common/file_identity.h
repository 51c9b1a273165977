#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vok {

// Which file an open descriptor or a path names: its device and inode, and whether it is a
// regular file, a FIFO or a socket (the kinds whose bytes a second writer would mix with
// ours), as opposed to a device or a directory.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regular = false;
  bool stream_like = false;  // a regular file, a FIFO or a socket

  bool same_file(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The identity of the file open as `fd`, or nothing when it is not open.
std::optional<FileIdentity> identity_of_descriptor(int fd);

// The identity of what `path` names: with `follow_links`, the file a symbolic link leads
// to; without, the link itself. Nothing when nothing can be found there.
std::optional<FileIdentity> identity_at(const std::string& path, bool follow_links);

}  // namespace vok
