// The cache of file digests that disk searches keep between runs (vok apply and vok check).

#pragma once

// The digests of files that earlier searches hashed, kept between runs in one small text
// file, so that a search of the same folders need not hash them again. A digest from here
// only says which file to try: the file is taken as a disk only once its bytes were hashed.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mapped_file.h"

namespace vok {

// The cache file: $XDG_CACHE_HOME/vok/disk-digests, or ~/.cache/vok/disk-digests when
// XDG_CACHE_HOME is unset, empty or not an absolute path; nothing when neither gives a place.
std::optional<std::string> digest_cache_path();

// The digests known for files by their stamp: device, inode, size, modification and change
// times to the nanosecond. A file written since (even in place, with its times set back)
// has a new change time, so its old entry is never found again.
//
// The file holds the line "vok disk digests 1", then one line per file, oldest first:
//   <device> <inode> <size> <mtime s> <mtime ns> <ctime s> <ctime ns> <sha256>
// A file that is not exactly that (another program's, a later version's, cut short, a line
// that does not read) is taken as empty and written anew at the next save.
class DigestCache {
 public:
  // At most this many entries are kept (about 4 MiB of text); the oldest go first.
  static constexpr std::size_t max_entries = 30000;

  // An empty cache that save() never writes.
  DigestCache() = default;

  // The cache in the file at `path` (see above). Never fails: a file that cannot be read,
  // or is not a regular file, gives an empty cache.
  static DigestCache load(const std::string& path);
  // The cache read from `text`, as load() reads the file; for tests.
  static DigestCache parse(std::string_view text);

  // The digest known for the file with `stamp`, if any.
  std::optional<std::string> find(const FileStamp& stamp) const;
  // Remembers `digest` for the file with `stamp`, in place of what was known of its device
  // and inode.
  void remember(const FileStamp& stamp, const std::string& digest);

  // The text save() writes: the header line, then the newest max_entries entries.
  std::string text() const;
  // When the cache changed since it was loaded (or its file was damaged), writes it to its
  // file through a temporary file renamed over it, creating the folders it needs. Never
  // fails: a cache that cannot be written is only a cache.
  void save() const;

  std::size_t size() const { return index_.size(); }

 private:
  struct Entry {
    FileStamp stamp;
    std::string digest;
    bool live = true;  // false once a newer entry of its device and inode replaced it
  };
  struct KeyHash {
    std::size_t operator()(const std::pair<dev_t, ino_t>& key) const;
  };

  std::string path_;  // empty: never saved
  bool changed_ = false;
  std::vector<Entry> entries_;  // oldest first
  std::unordered_map<std::pair<dev_t, ino_t>, std::size_t, KeyHash> index_;
};

}  // namespace vok
