// The search for disks by their digests. The walk and the cache only choose which files to
// hash; a file becomes a disk only through the digest of the very bytes it is loaded with.

#include "search/disk_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "build/digest.h"
#include "build/sha256.h"
#include "common/failure.h"
#include "common/format.h"
#include "common/parallel.h"
#include "platform/exit.h"
#include "platform/file_walk.h"
#include "platform/input_path.h"
#include "platform/mapped_pass.h"
#include "search/digest_cache.h"

namespace vok {
namespace {

// How much of a mapped candidate a lane holds in the page tables at a time, and how many
// threads hash at most: a candidate smaller than 2 MiB is read whole (as map_or_read reads a
// small disk), so that 16 threads of two lanes hold at most 64 MiB of candidates at once.
constexpr std::size_t hash_piece = std::size_t{2} << 20;
constexpr int max_hashing_threads = 16;
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

std::string disk_name(int disk) { return "disk " + std::to_string(disk); }

// "disk 3 ('Game 3.img', 1,474,560 bytes, sha256 <digest>)", with what the recipe tells.
std::string described(const WantedDisk& wanted) {
  std::string text = disk_name(wanted.disk) + " (";
  if (wanted.name) text += "'" + *wanted.name + "', ";
  text += wanted.size ? group_thousands(*wanted.size) + " bytes"
                      : "at least " + group_thousands(wanted.min_size) + " bytes";
  return text + ", sha256 " + wanted.digest + ")";
}

std::string quoted_list(std::span<const std::string> places) {
  std::string text;
  for (std::size_t i = 0; i < places.size(); ++i) {
    text += (i == 0 ? "'" : ", '") + places[i] + "'";
  }
  return text;
}

[[noreturn]] void fail_not_found(std::span<const WantedDisk> missing,
                                 std::span<const std::string> places, std::size_t files,
                                 std::size_t hashed) {
  std::string message = missing.size() == 1 ? "disk not found: " : "disks not found: ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    message += (i == 0 ? "" : ", ") + described(missing[i]);
  }
  if (places.empty()) {
    message += missing.size() == 1
                   ? "; it is not on the command line, and no --disks says where to look for it"
                   : "; they are not on the command line, and no --disks says where to look for "
                     "them";
  } else {
    message += "; looked for in " + quoted_list(places) + ": " + group_thousands(files) +
               (files == 1 ? " file looked at, " : " files looked at, ") + group_thousands(hashed) +
               " of a fitting size hashed";
  }
  throw Failure(exit_status::no_input, message);
}

// One candidate's bytes, loaded as a disk is and hashed while loaded.
struct Hashed {
  bool hashed = false;             // false: not hashed, or it could not be read
  std::string digest;              // the digest of the bytes loaded
  bool as_walked = false;          // the file loaded is the one the walk found
  std::optional<LoadedFile> kept;  // the bytes, when their digest is one wanted
};

// Whether the file just loaded is still the one the walk found: only then does its digest go
// into the cache under the walk's stamp.
bool still_as_walked(const WalkedFile& file, const LoadedFile& loaded) {
  if (loaded.source) return loaded.source->stamp == file.stamp;
  struct stat info {};
  return ::stat(file.path.c_str(), &info) == 0 && stamp_of(info) == file.stamp;
}

// Names a loaded disk's source as messages about disk `disk` name it.
void name_as_disk(LoadedFile& loaded, int disk, const std::string& path) {
  if (loaded.source) loaded.source->name = disk_name(disk) + " '" + path + "'";
}

// The same file loaded once more, for a second disk of the same digest: a copy of a file read
// into memory, or a second mapping, whose digest is known while the file's stamp is the one
// the first mapping had (a file changed in place changes its stamp). An empty digest: not
// known, to be hashed by the build.
FoundDisk again(const FoundDisk& first, int disk) {
  FoundDisk found{first.path, {}, first.digest};
  if (!first.file.source) {
    found.file.bytes = ByteBuffer::copy_of(first.file.bytes.bytes());
    return found;
  }
  found.file = map_or_read(first.path, disk_name(disk));
  if (!found.file.source || !(found.file.source->stamp == first.file.source->stamp)) {
    found.digest.clear();
  }
  return found;
}

class Search {
 public:
  Search(std::span<const WantedDisk> wanted, const DiskSearchOptions& options)
      : wanted_(wanted), options_(options), best_(wanted.size()) {
    for (auto& best : best_) best.store(none);
  }

  DiskSearchResult run();

 private:
  // A candidate being hashed: its file loaded as a disk is, and how far the hash has come.
  struct Lane {
    std::size_t file = none;  // the index in files_; none: the lane is idle
    LoadedFile loaded;
    Sha256 hash;
    std::size_t at = 0;

    std::span<const std::uint8_t> piece(std::size_t from) const {
      const std::span<const std::uint8_t> bytes = loaded.bytes.bytes();
      return bytes.subspan(from, std::min(hash_piece, bytes.size() - from));
    }
  };

  bool may_be(std::size_t w, std::size_t i) const;
  bool may_help(std::size_t i) const;
  void hash_all(std::span<const std::size_t> order);
  void hash_some(std::span<const std::size_t> order, std::atomic<std::size_t>& next);
  void start(Lane& lane, std::span<const std::size_t> order, std::atomic<std::size_t>& next);
  void finish(Lane& lane);
  std::vector<std::size_t> pending() const;
  DiskSearchResult found(std::size_t files_hashed);

  std::span<const WantedDisk> wanted_;
  const DiskSearchOptions& options_;
  std::vector<WalkedFile> files_;
  std::vector<Hashed> hashed_;
  std::vector<std::optional<std::string>> cached_;  // what the cache knows of each file
  std::vector<std::atomic<std::size_t>> best_;      // the first file found for wanted_[w]
};

// Whether files_[i] may be wanted_[w], as far as is known before it is hashed.
bool Search::may_be(std::size_t w, std::size_t i) const {
  return wanted_[w].fits(static_cast<std::uint64_t>(files_[i].stamp.size)) &&
         (!cached_[i] || *cached_[i] == wanted_[w].digest);
}

// Whether hashing files_[i] may still find a disk: one it may be has no file before it yet.
bool Search::may_help(std::size_t i) const {
  for (std::size_t w = 0; w < wanted_.size(); ++w) {
    if (best_[w].load() > i && may_be(w, i)) return true;
  }
  return false;
}

// Gives the idle `lane` the next file of `order` that may still find a disk and can be read;
// leaves it idle when `order` is done.
void Search::start(Lane& lane, std::span<const std::size_t> order, std::atomic<std::size_t>& next) {
  for (std::size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1)) {
    const std::size_t i = order[k];
    if (!may_help(i)) continue;
    std::size_t first = 0;
    while (!may_be(first, i)) ++first;
    try {
      lane.loaded = map_or_read(files_[i].path, disk_name(wanted_[first].disk));
    } catch (const Failure& failure) {
      if (failure.status() != exit_status::no_input) throw;
      continue;  // a file that cannot be read is passed over
    }
    lane.file = i;
    if (lane.loaded.source) read_ahead(lane.piece(0));
    return;
  }
}

// The lane's file is hashed whole: its digest is kept, and the file too when it is a disk
// wanted (the first one found so far for that disk, or before it).
void Search::finish(Lane& lane) {
  const std::size_t i = lane.file;
  Hashed result;
  // A file cut short while it was hashed is not taken, nor is its digest kept.
  if (!lane.loaded.source || !lane.loaded.source->watch.torn()) {
    result.hashed = true;
    result.digest = lane.hash.hex_digest();
    result.as_walked = still_as_walked(files_[i], lane.loaded);
  }
  bool taken = false;
  for (std::size_t w = 0; result.hashed && w < wanted_.size(); ++w) {
    if (result.digest != wanted_[w].digest ||
        !wanted_[w].fits(static_cast<std::uint64_t>(files_[i].stamp.size))) {
      continue;
    }
    taken = true;
    std::size_t best = best_[w].load();
    while (i < best && !best_[w].compare_exchange_weak(best, i)) {
    }
  }
  if (taken) result.kept = std::move(lane.loaded);  // only a file that is a disk is held
  hashed_[i] = std::move(result);
  lane = Lane();
}

// Hashes files of `order`, each taken in turn from `next`, two side by side with their rounds
// interleaved (update_both), a piece of each at a time: a mapped file's pieces are read ahead
// and dropped from the page tables once hashed, so that a thread holds about two pieces of
// each file in memory.
void Search::hash_some(std::span<const std::size_t> order, std::atomic<std::size_t>& next) {
  Lane lanes[2];
  for (;;) {
    for (Lane& lane : lanes) {
      if (lane.file == none) start(lane, order, next);
    }
    if (lanes[0].file == none && lanes[1].file == none) return;
    std::span<const std::uint8_t> pieces[2];
    for (int l = 0; l < 2; ++l) {
      Lane& lane = lanes[l];
      if (lane.file == none) continue;
      pieces[l] = lane.piece(lane.at);
      const std::size_t after = lane.at + pieces[l].size();
      if (lane.loaded.source && after < lane.loaded.bytes.size()) read_ahead(lane.piece(after));
    }
    if (lanes[0].file != none && lanes[1].file != none) {
      update_both(lanes[0].hash, pieces[0], lanes[1].hash, pieces[1]);
    } else {
      Lane& lane = lanes[0].file != none ? lanes[0] : lanes[1];
      lane.hash.update(pieces[lanes[0].file != none ? 0 : 1]);
    }
    for (int l = 0; l < 2; ++l) {
      Lane& lane = lanes[l];
      if (lane.file == none) continue;
      if (lane.loaded.source) drop_from_page_tables(pieces[l]);
      lane.at += pieces[l].size();
      if (lane.at == lane.loaded.bytes.size()) finish(lane);
    }
  }
}

void Search::hash_all(std::span<const std::size_t> order) {
  const int threads =
      std::min(options_.threads > 0 ? options_.threads : available_cores(), max_hashing_threads);
  // Two files to each thread, while there are enough for that.
  const std::size_t workers = std::max<std::size_t>(
      1, std::min<std::size_t>(static_cast<std::size_t>(threads), (order.size() + 1) / 2));
  std::atomic<std::size_t> next{0};
  parallel_for(workers, static_cast<int>(workers), [&](std::size_t) { hash_some(order, next); });
}

// The files no cache entry speaks for that may still find a disk, in the walk's order.
std::vector<std::size_t> Search::pending() const {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!hashed_[i].hashed && !cached_[i] && may_help(i)) order.push_back(i);
  }
  return order;
}

DiskSearchResult Search::found(std::size_t files_hashed) {
  DiskSearchResult result;
  result.files_looked_at = files_.size();
  result.files_hashed = files_hashed;
  std::vector<WantedDisk> missing;
  std::vector<std::size_t> taken_by(files_.size(), 0);  // the disk that holds the file, or 0
  for (std::size_t w = 0; w < wanted_.size(); ++w) {
    const std::size_t i = best_[w].load();
    if (i == none) {
      missing.push_back(wanted_[w]);
      continue;
    }
    const int disk = wanted_[w].disk;
    std::optional<FoundDisk>& slot = result.found[static_cast<std::size_t>(disk - 1)];
    if (taken_by[i] == 0) {
      slot = FoundDisk{files_[i].path, std::move(*hashed_[i].kept), hashed_[i].digest};
      taken_by[i] = static_cast<std::size_t>(disk);
    } else {
      slot = again(*result.found[taken_by[i] - 1], disk);
    }
    name_as_disk(slot->file, disk, slot->path);
  }
  if (!missing.empty()) fail_not_found(missing, options_.places, files_.size(), files_hashed);
  return result;
}

DiskSearchResult Search::run() {
  files_ = regular_files_under(options_.places);
  hashed_.resize(files_.size());
  const std::optional<std::string> cache_path = options_.cache ? digest_cache_path() : std::nullopt;
  DigestCache cache = cache_path ? DigestCache::load(*cache_path) : DigestCache();
  cached_.resize(files_.size());
  std::vector<std::size_t> known;  // the files the cache says are a wanted disk
  for (std::size_t i = 0; i < files_.size(); ++i) {
    cached_[i] = cache.find(files_[i].stamp);
    if (cached_[i] && may_help(i)) known.push_back(i);
  }
  hash_all(known);
  // A cached digest that the bytes belie says nothing of the file: it is hashed as any other
  // (here it just was).
  for (const std::size_t i : known) {
    if (hashed_[i].hashed && hashed_[i].digest != *cached_[i]) cached_[i].reset();
  }
  hash_all(pending());
  std::size_t files_hashed = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!hashed_[i].hashed) continue;
    ++files_hashed;
    if (hashed_[i].as_walked) cache.remember(files_[i].stamp, hashed_[i].digest);
  }
  cache.save();
  return found(files_hashed);
}

}  // namespace

std::vector<WantedDisk> wanted_disks(const Recipe& recipe,
                                     const std::array<bool, disk_count>& given) {
  std::array<std::optional<std::uint64_t>, disk_count> least{};  // set: a COPY reads it
  for (const Record& record : recipe.records) {
    if (record.kind != RecordKind::COPY || record.d < 1 || record.d > disk_count ||
        record.len <= 0 || record.disk_off < 0) {
      continue;  // reads nothing, or is the build's to reject
    }
    const auto end =
        static_cast<std::uint64_t>(record.disk_off) + static_cast<std::uint64_t>(record.len);
    std::optional<std::uint64_t>& bound = least[static_cast<std::size_t>(record.d - 1)];
    bound = std::max(bound.value_or(0), end);
  }
  std::vector<WantedDisk> wanted;
  for (int disk = 1; disk <= disk_count; ++disk) {
    const auto n = static_cast<std::size_t>(disk - 1);
    if (given[n] || !least[n]) continue;
    const std::string* digest = recipe.expected_disks.find(disk);
    if (digest == nullptr) {
      throw Failure(exit_status::no_input,
                    disk_name(disk) +
                        " is read by the recipe, which lists no digest for it; give it on the "
                        "command line");
    }
    wanted.push_back({disk, *digest, *least[n], std::nullopt, std::nullopt});
  }
  return wanted;
}

DiskSearchResult search_disks(std::span<const WantedDisk> wanted,
                              const DiskSearchOptions& options) {
  if (wanted.empty()) return {};
  if (options.places.empty()) fail_not_found(wanted, options.places, 0, 0);
  return Search(wanted, options).run();
}

GatheredDisks gather_disks(const Recipe& recipe, std::span<const std::string> positional,
                           const DiskSearchOptions& search) {
  GatheredDisks gathered;
  for (std::size_t n = 0; n < positional.size(); ++n) {
    LoadedFile loaded = map_or_read(input_path(positional[n]), disk_name(static_cast<int>(n + 1)));
    gathered.disks[n] = std::move(loaded.bytes);
    gathered.disks.sources[n] = std::move(loaded.source);
    gathered.names[n] = input_name(positional[n]);
    gathered.given[n] = true;
  }
  DiskSearchResult result = search_disks(wanted_disks(recipe, gathered.given), search);
  gathered.files_looked_at = result.files_looked_at;
  for (std::size_t n = 0; n < disk_count; ++n) {
    if (!result.found[n]) continue;
    FoundDisk& found = *result.found[n];
    gathered.disks[n] = std::move(found.file.bytes);
    gathered.disks.sources[n] = std::move(found.file.source);
    if (!found.digest.empty()) gathered.disks.digests[n] = std::move(found.digest);
    gathered.names[n] = found.path;
    gathered.found_as[n] = std::move(found.path);
  }
  return gathered;
}

}  // namespace vok
