#include "common/file_identity.h"

#include <sys/stat.h>

namespace vok {
namespace {

FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.regular = S_ISREG(info.st_mode);
  identity.stream_like = identity.regular || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  return identity;
}

}  // namespace

std::optional<FileIdentity> identity_of_descriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return identity_of(info);
}

std::optional<FileIdentity> identity_at(const std::string& path, bool follow_links) {
  struct stat info {};
  // lstat describes a symbolic link itself, which is not a regular file, so
  // refuse_writing_over_inputs lets such an identity pass.
  const int got = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (got != 0) return std::nullopt;
  return identity_of(info);
}

}  // namespace vok
