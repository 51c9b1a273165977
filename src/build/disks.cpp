// Step 4, the eight disks loaded in order, mapped or read whole, and the check that no mapped
// disk's file changed since.

#include "build/disks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "platform/file_read.h"

namespace vok {

namespace {

// The disks opened in order, then loaded side by side.
LoadedDisks load_side_by_side(std::span<const std::string> disk_paths, int threads) {
  std::vector<FileToLoad> files;
  for (std::size_t i = 0; i < disk_count; ++i) {
    files.emplace_back(disk_paths[i], "disk " + std::to_string(i + 1));
  }
  LoadedDisks disks;
  std::array<std::exception_ptr, disk_count> failures;
  parallel_for(disk_count, threads, [&](std::size_t i) {
    try {
      LoadedFile loaded = files[i].load();
      disks[i] = std::move(loaded.bytes);
      disks.sources[i] = std::move(loaded.source);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return disks;
}

// Whether every path names a regular file, looked at without opening anything: opening a
// FIFO waits for its writer, which may wait for the disks before it to be read.
bool all_regular_files(std::span<const std::string> disk_paths) {
  return std::all_of(disk_paths.begin(), disk_paths.end(), [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  });
}

}  // namespace

LoadedDisks load_disks(std::span<const std::string> disk_paths, int threads) {
  assert(disk_paths.size() == disk_count);
  if (threads > 1 && all_regular_files(disk_paths)) return load_side_by_side(disk_paths, threads);
  LoadedDisks disks;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    LoadedFile loaded = map_or_read(disk_paths[i], "disk " + std::to_string(i + 1));
    disks[i] = std::move(loaded.bytes);
    disks.sources[i] = std::move(loaded.source);
  }
  return disks;
}

void LoadedDisks::check_unchanged(bool check_stamps) const {
  for (const std::optional<MappedSource>& source : sources) {
    if (source) source->check_unchanged(check_stamps);
  }
}

}  // namespace vok
