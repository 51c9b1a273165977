// The digest cache's file: read, checked line by line, bounded and written through a
// temporary file; a damaged or foreign file is ignored and rewritten.

#include "search/digest_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <new>

#include "common/failure.h"
#include "platform/file_descriptor.h"
#include "platform/replaced_file.h"

namespace vok {
namespace {

// Keeps file digests between runs in a text file and looks them up by file stamp. Loading reads
// the file whole and parses it line by line, and one bad line discards everything. In memory, an
// append-only list holds the entries in age order, and an index from device and inode gives each
// file's current position in it; both must change together. Lookups and additions go through that
// index, and saving formats the newest live entries with the same line layout the parser accepts.
constexpr std::string_view header = "vok disk digests 1\n";
// A file larger than the most the cache ever writes is not one it wrote.
constexpr std::size_t max_file_size = std::size_t{16} << 20;

// Reads the regular file at `path` whole; nothing when it is missing, something else than a
// regular file, too large, or cannot be read.
std::optional<std::string> file_text(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The type and size
  // are then checked on the open descriptor, so they describe the very file that is read.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > max_file_size) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the size fstat gave, so it shrank meanwhile; a partial text
    // is not returned.
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return text;
}

// Takes a number and the one space after it off the front of `line`: "12 7 x" gives 12 and leaves
// "7 x". A number at the very end is refused, since a further field must follow. On failure `line`
// is left as it was.
template <typename Number>
bool take_number(std::string_view& line, Number& value) {
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end == line.data() + line.size() || *end != ' ') return false;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
  return true;
}

bool is_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// One entry line (without its line break), or nothing when it does not read.
std::optional<std::pair<FileStamp, std::string>> entry_of(std::string_view line) {
  FileStamp stamp;
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
  // Each call consumes its field, so the order here is the file's field order, and what remains
  // for is_digest must be exactly the digest. Seconds may be negative, for times before 1970;
  // nanoseconds must lie within one second.
  if (!take_number(line, device) || !take_number(line, inode) || !take_number(line, size) ||
      !take_number(line, modified_s) || !take_number(line, modified_ns) ||
      !take_number(line, changed_s) || !take_number(line, changed_ns) || !is_digest(line) ||
      size < 0 || modified_ns < 0 || modified_ns > 999999999 || changed_ns < 0 ||
      changed_ns > 999999999) {
    return std::nullopt;
  }
  stamp.device = static_cast<dev_t>(device);
  stamp.inode = static_cast<ino_t>(inode);
  stamp.size = static_cast<off_t>(size);
  stamp.modified = {static_cast<time_t>(modified_s), static_cast<long>(modified_ns)};
  stamp.changed = {static_cast<time_t>(changed_s), static_cast<long>(changed_ns)};
  return std::make_pair(stamp, std::string(line));
}

// The inverse of entry_of: field order, single spaces and integer widths must match it, or the
// next load rejects the whole file.
std::string line_of(const FileStamp& stamp, const std::string& digest) {
  return std::to_string(static_cast<std::uint64_t>(stamp.device)) + ' ' +
         std::to_string(static_cast<std::uint64_t>(stamp.inode)) + ' ' +
         std::to_string(static_cast<std::int64_t>(stamp.size)) + ' ' +
         std::to_string(static_cast<std::int64_t>(stamp.modified.tv_sec)) + ' ' +
         std::to_string(stamp.modified.tv_nsec) + ' ' +
         std::to_string(static_cast<std::int64_t>(stamp.changed.tv_sec)) + ' ' +
         std::to_string(stamp.changed.tv_nsec) + ' ' + digest + '\n';
}

// Makes the folder `path` and those above it that are missing, private to the user as the
// cache's folders should be. Errors are left to the write that follows.
void make_folders(const std::string& path) {
  // The search starts at 1 to skip the root slash: "/a/b/c" makes "/a", then "/a/b", and the last
  // call makes the full path. A folder that already exists just makes mkdir fail, which changes
  // nothing.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(path.c_str(), 0700);
}

}  // namespace

std::optional<std::string> digest_cache_path() {
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  if (cache_home != nullptr && cache_home[0] == '/') {
    return std::string(cache_home) + "/vok/disk-digests";
  }
  const char* home = std::getenv("HOME");
  // A relative HOME is refused too, so the cache's place never depends on the current directory.
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/vok/disk-digests";
  return std::nullopt;
}

std::size_t DigestCache::KeyHash::operator()(const std::pair<dev_t, ino_t>& key) const {
  // The multiplication keeps swapped pairs apart: with a plain XOR, device 1 inode 2 and device 2
  // inode 1 would both give 3.
  return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.first) * 0x9e3779b97f4a7c15u ^
                                    static_cast<std::uint64_t>(key.second));
}

DigestCache DigestCache::parse(std::string_view text) {
  DigestCache cache;
  // Empty text leaves changed_ false, so nothing is written until a digest is remembered.
  if (text.empty()) return cache;
  cache.changed_ = true;  // until the whole file has been read
  if (!text.starts_with(header) || !text.ends_with('\n')) return cache;
  text.remove_prefix(header.size());
  while (!text.empty()) {
    // A line break is always found: the text was checked to end with one, and each pass removes
    // whole lines.
    const std::size_t end = text.find('\n');
    const auto entry = entry_of(text.substr(0, end));
    if (!entry) {
      // The index holds positions in entries_, so the two are emptied together.
      cache.entries_.clear();
      cache.index_.clear();
      return cache;
    }
    cache.remember(entry->first, entry->second);
    text.remove_prefix(end + 1);
  }
  // remember() sets changed_ for each line read, so it is reset only here, once the entries match
  // the file.
  cache.changed_ = false;
  return cache;
}

DigestCache DigestCache::load(const std::string& path) {
  const std::optional<std::string> text = file_text(path);
  DigestCache cache = text ? parse(*text) : DigestCache();
  // Set even when nothing could be read, so that save() can create the file.
  cache.path_ = path;
  return cache;
}

std::optional<std::string> DigestCache::find(const FileStamp& stamp) const {
  const auto at = index_.find({stamp.device, stamp.inode});
  // The index knows only device and inode, so the whole stamp is compared; a file changed since
  // then counts as unknown.
  if (at == index_.end() || !(entries_[at->second].stamp == stamp)) return std::nullopt;
  return entries_[at->second].digest;
}

void DigestCache::remember(const FileStamp& stamp, const std::string& digest) {
  // entries_.size() is the position the push_back below will fill. With five entries and this key
  // at 2, entry 2 goes dead, the index moves to 5 and the new entry lands there.
  const auto [at, added] = index_.try_emplace({stamp.device, stamp.inode}, entries_.size());
  if (!added) {
    Entry& old = entries_[at->second];
    // An identical entry keeps its age and leaves changed_ alone, so a run that learns nothing new
    // does not rewrite the file.
    if (old.stamp == stamp && old.digest == digest) return;
    old.live = false;
    at->second = entries_.size();
  }
  entries_.push_back({stamp, digest, true});
  changed_ = true;
}

std::string DigestCache::text() const {
  std::vector<const Entry*> kept;
  // Walks from the newest so that the limit drops the oldest, and dead entries do not count
  // towards it. The second loop turns the order back to oldest first, which parse() needs to
  // restore the ages.
  for (auto it = entries_.rbegin(); it != entries_.rend() && kept.size() < max_entries; ++it) {
    if (it->live) kept.push_back(&*it);
  }
  std::string text(header);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    text += line_of((*it)->stamp, (*it)->digest);
  }
  return text;
}

void DigestCache::save() const {
  if (!changed_ || path_.empty()) return;
  try {
    make_folders(path_.substr(0, path_.rfind('/')));
    ReplacedFile file(path_, "digest cache");
    if (file.direct()) return;  // only a regular file is replaced
    const std::string content = text();
    // A write may take only part of the data, so the loop goes on from what was accepted.
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t n = ::write(file.temporary_fd(), content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the temporary file goes with `file`
      done += static_cast<std::size_t>(n);
    }
    // Reached only after every byte was written, so an earlier return leaves the previous cache
    // file in place.
    file.commit(ReplacedFile::Commit::cached);
  } catch (const Failure&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace vok
