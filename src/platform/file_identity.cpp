// File identities from stat, and the one refusal to write an output over one of the run's
// inputs.

#include "platform/file_identity.h"

#include <sys/stat.h>

#include "common/failure.h"

namespace vok {

// Reduces what stat() reports to a device and inode pair, so that a file is recognised however its
// path is spelled. Lookups by descriptor and by path both end in identity_of_status; a failed
// lookup gives nothing, which the checks here count as no match.
FileIdentity identity_of_status(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.regular = S_ISREG(info.st_mode);
  identity.stream_like = identity.regular || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  // Left out of same_file(), so writing to a file does not make it a different one.
  identity.changed = {info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
  return identity;
}

std::optional<FileIdentity> identity_of_descriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return identity_of_status(info);
}

void refuse_writing_over_inputs(std::string_view what, const std::string& out,
                                const std::optional<FileIdentity>& written,
                                std::span<const NamedInput> inputs) {
  if (!written || !written->regular) return;
  for (const NamedInput& input : inputs) {
    if (!input.identity || !written->same_file(*input.identity)) continue;
    const std::string thing(what);
    // "-" would not tell the user which file is meant, so that message shows the input's own path.
    throw Failure(
        exit_status::cannot_create,
        out == "-" ? "refusing to write the " + thing + " to standard output, which is " +
                         input.role + " '" + input.path + "'"
                   : "refusing to write the " + thing + " over " + input.role + " '" + out + "'");
  }
}

bool is_open_as(const std::optional<FileIdentity>& file, int fd) {
  const std::optional<FileIdentity> open = identity_of_descriptor(fd);
  // Two failed lookups are not a match: both sides must exist.
  return file && open && file->same_file(*open);
}

std::optional<FileIdentity> identity_at(const std::string& path, bool follow_links) {
  struct stat info {};
  // A dangling link fails stat() but still has an identity through lstat().
  const int got = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (got != 0) return std::nullopt;
  return identity_of_status(info);
}

}  // namespace vok
