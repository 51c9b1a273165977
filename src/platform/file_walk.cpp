// The walk of --disks places: folders read relative to their descriptors, links to folders
// not followed, each file and folder visited once.

#include "platform/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "common/failure.h"
#include "platform/exit.h"
#include "platform/file_descriptor.h"

namespace vok {
namespace {

using FileKey = std::pair<dev_t, ino_t>;

class Walker {
 public:
  void place(const std::string& place);
  std::vector<WalkedFile> take() { return std::move(files_); }

 private:
  void add(std::string path, const struct stat& info);
  void folder(FileDescriptor directory, const std::string& path, const struct stat& info);

  std::vector<WalkedFile> files_;
  std::set<FileKey> seen_files_;
  std::set<FileKey> seen_folders_;
};

[[noreturn]] void fail_place(const std::string& place, int error) {
  throw Failure(exit_status::no_input,
                "cannot search '" + place + "': " + std::string(std::strerror(error)));
}

void Walker::add(std::string path, const struct stat& info) {
  if (!seen_files_.insert({info.st_dev, info.st_ino}).second) return;
  files_.push_back({std::move(path), stamp_of(info)});
}

void Walker::place(const std::string& place) {
  struct stat info {};
  if (::stat(place.c_str(), &info) != 0) fail_place(place, errno);
  if (S_ISREG(info.st_mode)) return add(place, info);
  if (!S_ISDIR(info.st_mode)) fail_place(place, ENOTDIR);
  FileDescriptor directory(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) fail_place(place, errno);
  folder(std::move(directory), place, info);
}

// The names in the folder open as `directory`, but "." and "..", in byte order.
std::vector<std::string> names_in(int directory) {
  std::vector<std::string> names;
  const int listed = ::dup(directory);
  if (listed < 0) return names;
  DIR* stream = ::fdopendir(listed);
  if (stream == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

// One folder open at a time per level: the walk holds a descriptor for each folder between
// the place and the one it reads.
void Walker::folder(FileDescriptor directory, const std::string& path, const struct stat& info) {
  if (!seen_folders_.insert({info.st_dev, info.st_ino}).second) return;
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  for (const std::string& name : names_in(directory.get())) {
    struct stat entry {};
    if (::fstatat(directory.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(entry.st_mode)) {
      // A link is taken for the file it leads to; a link to a folder, a dangling link or a
      // loop of links (ELOOP) is passed over.
      if (::fstatat(directory.get(), name.c_str(), &entry, 0) != 0) continue;
      if (S_ISREG(entry.st_mode)) add(prefix + name, entry);
      continue;
    }
    if (S_ISREG(entry.st_mode)) {
      add(prefix + name, entry);
    } else if (S_ISDIR(entry.st_mode)) {
      FileDescriptor inner(
          ::openat(directory.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner.valid()) folder(std::move(inner), prefix + name, entry);
    }
  }
}

}  // namespace

std::vector<WalkedFile> regular_files_under(std::span<const std::string> places) {
  Walker walker;
  for (const std::string& place : places) walker.place(place);
  return walker.take();
}

}  // namespace vok
