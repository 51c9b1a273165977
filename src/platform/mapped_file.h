// Disks mapped from the page cache and the watches that tell when such a file changed.

#pragma once

// Files read straight from the page cache: a disk is mapped read-only instead of copied into
// memory of the run's own. Two things can then change the bytes under the run, and both end
// it with status 66 before the image is written:
// - the file is truncated: reading a page past its new end raises SIGBUS. While a mapping is
//   watched, the tool's SIGBUS handler puts a page of zeros in place of the missing one and
//   marks the mapping torn, so the read finishes and the run fails at its next check;
// - the file is rewritten in place: its stamp (size, modification and change times) differs
//   from the one taken when it was mapped.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "platform/file_descriptor.h"

namespace vok {

// What says that a file is still the one that was mapped.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& other) const;
};
FileStamp stamp_of(const struct stat& info);

// Marks SIGBUS in `bytes` as a torn mapping for as long as the object lives (see above).
// Installs the handler on first use; SIGBUS outside every watched mapping keeps its default
// action. At most 64 mappings are watched at once; more go unwatched. Move-only.
class MappingWatch {
 public:
  MappingWatch() = default;
  explicit MappingWatch(std::span<const std::uint8_t> bytes);
  ~MappingWatch();
  MappingWatch(MappingWatch&& other) noexcept;
  MappingWatch& operator=(MappingWatch&& other) noexcept;

  // True when a read of the mapping found a page missing since the watch began.
  bool torn() const;

 private:
  int slot_ = -1;
};

// A mapped file: its open descriptor, its stamp when mapped, and the watch of its mapping.
struct MappedSource {
  std::string name;  // "disk 3 'path'", as messages name it
  std::string path;  // the path it was opened at
  FileDescriptor file;
  FileStamp stamp;
  MappingWatch watch;

  // Throws Failure (no_input) "<name> changed while it was being read" when the mapping is
  // torn or, with `check_stamp`, when the file's stamp is no longer the one taken at mapping.
  void check_unchanged(bool check_stamp) const;
};

}  // namespace vok
