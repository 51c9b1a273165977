// Which disks a search looks for, the disks it hands over (the bytes it hashed, and their
// digest, which the report then need not compute), and the cache's own rules.

#include "search/disk_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "build/digest.h"
#include "common/failure_of.h"
#include "common/rows.h"
#include "common/scratch_dir.h"
#include "platform/exit.h"
#include "recipe/reader.h"
#include "search/digest_cache.h"

namespace vok::testing_support {
namespace {

namespace fs = std::filesystem;

// Follows a disk search from recipe to result. wanted_disks() turns the COPY records into a list
// of digests and least sizes, WantedDisk::fits() sifts files by size, and gather_disks() looks
// through a scratch directory and returns names, bytes and digests by disk. DigestCache is tested
// apart from the search, with made-up file stamps and a round trip through its text form. Disks
// are numbered from 1 in recipes, while the arrays here are indexed from 0, so disk 2 is entry 1.
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

struct WantedRow {
  const char* name;
  std::string records;  // recipe lines after the digests of disks 1 and 2
  std::array<bool, disk_count> given;
  // The least size is the largest disk_off + len among the COPY records of that disk, since a
  // smaller file could not supply them.
  std::vector<std::pair<int, std::uint64_t>> wanted;  // disk, least size
};

TEST(WantedDisks, TheDisksRecordsReadThatAreNotGiven) {
  const std::array<bool, disk_count> none{};
  const std::array<bool, disk_count> first{true};
  // In the first row disk 1 is read up to 100 + 10 = 110 and up to 50, so 110 stands; disk 2 ends
  // at 0x10 + 0x10 = 32. In the last row neither the negative offset nor the unlisted disk 9 may
  // make the search fail or add a disk.
  const WantedRow rows[] = {
      {"the farthest end of a disk's records",
       "COPY rom_off=0 d=1 disk_off=100 len=10\nCOPY rom_off=0 d=1 disk_off=0 len=50\n"
       "COPY rom_off=0 d=2 disk_off=0x10 len=0x10\n",
       none,
       {{1, 110}, {2, 32}}},
      {"a disk given is not looked for", "COPY rom_off=0 d=1 disk_off=0 len=1\n", first, {}},
      {"a COPY of no bytes reads nothing", "COPY rom_off=0 d=2 disk_off=5 len=0\n", none, {}},
      {"a disk listed and not read is not looked for", "RLE rom_off=0 byte=0 len=4\n", none, {}},
      {"records the build rejects are its own to report",
       "COPY rom_off=0 d=2 disk_off=-1 len=4\nCOPY rom_off=0 d=9 disk_off=0 len=4\n",
       none,
       {}},
  };
  for_each_row(rows, [](const WantedRow& row) {
    // Both digests are listed in every row, so a disk missing from the result was left out because
    // of its records or because it was given.
    const Recipe recipe = parse_vok_text(
        "DISK_SHA256 1 " + digest_a + "\nDISK_SHA256 2 " + digest_b + "\n" + row.records, "r.vok");
    std::vector<std::pair<int, std::uint64_t>> wanted;
    for (const WantedDisk& disk : wanted_disks(recipe, row.given)) {
      wanted.emplace_back(disk.disk, disk.min_size);
      EXPECT_EQ(disk.digest, disk.disk == 1 ? digest_a : digest_b);
    }
    EXPECT_EQ(wanted, row.wanted);
  });
  // Disk 3 is read but has no DISK_SHA256 line and is not given, so there is nothing to search by:
  // the call fails instead of skipping the disk.
  const Recipe unlisted = parse_vok_text("COPY rom_off=0 d=3 disk_off=0 len=1\n", "r.vok");
  const Failure failure = failure_of([&] { wanted_disks(unlisted, none); });
  EXPECT_EQ(failure.status(), exit_status::no_input);
}

TEST(WantedDisks, AKnownSizeIsMatchedExactly) {
  // With no known size, 100 is a lower bound, and a file of 1 MiB fits too.
  WantedDisk disk{3, digest_a, 100, std::nullopt, std::nullopt};
  EXPECT_FALSE(disk.fits(99));
  EXPECT_TRUE(disk.fits(100));
  EXPECT_TRUE(disk.fits(1 << 20));
  // Once the size is set the lower bound no longer decides: 1474559 is far above 100 and is still
  // refused.
  disk.size = 1474560;
  EXPECT_FALSE(disk.fits(1474559));
  EXPECT_TRUE(disk.fits(1474560));
  EXPECT_FALSE(disk.fits(1474561));
}

// The pattern repeats after 251 bytes, and two seeds one apart give strings that differ at every
// position: seed 1 starts 1, 8, 15 and seed 2 starts 2, 9, 16.
std::string bytes_of_size(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

std::string digest_of(std::string_view bytes) {
  return sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Large files are mapped as disks are: one file found as two disks is mapped twice, and the
// digest the search computed comes with both, as with a small file read into memory.
TEST(GatherDisks, DisksFoundComeWithTheirBytesAndDigest) {
  // 3 MiB lies above the 2 MiB from which a source is expected below, and 4096 bytes lie under it,
  // so both ways of loading are run.
  for (const std::size_t size : {std::size_t{3} << 20, std::size_t{4096}}) {
    SCOPED_TRACE(size);
    ScratchDir scratch;
    const std::string disk = bytes_of_size(size, 1);
    write_file(scratch.path() / "given.img", "given");
    // The decoy has the size of the wanted disk, so size cannot rule it out and the digest has to.
    write_file(scratch.path() / "a-decoy.img", bytes_of_size(size, 2));
    write_file(scratch.path() / "disk.img", disk);
    // Disk 1 needs no digest line because it is given. Disks 2 and 5 list the same digest, so one
    // file must serve both; in the 4096-byte pass it is exactly as large as disk 5 needs.
    const std::string text = "DISK_SHA256 2 " + digest_of(disk) + "\nDISK_SHA256 5 " +
                             digest_of(disk) +
                             "\nCOPY rom_off=0 d=1 disk_off=0 len=1\n"
                             "COPY rom_off=0 d=2 disk_off=0 len=1000\n"
                             "COPY rom_off=0 d=5 disk_off=0 len=4096\n";
    const Recipe recipe = parse_vok_text(text, "r.vok");
    const std::vector<std::string> given{(scratch.path() / "given.img").string()};
    const GatheredDisks gathered =
        gather_disks(recipe, given, {{scratch.path().string()}, false, 2});
    const std::string found = (scratch.path() / "disk.img").string();
    // Entries 1 and 4 are disks 2 and 5.
    for (const std::size_t n : {std::size_t{1}, std::size_t{4}}) {
      EXPECT_EQ(gathered.found_as[n], found);
      EXPECT_EQ(gathered.names[n], found);
      EXPECT_EQ(gathered.disks[n].text(), disk);
      EXPECT_EQ(gathered.disks.digests[n], digest_of(disk));
      // A source is present just for the large file; its name carries the disk number, so the two
      // entries of one file differ in it.
      EXPECT_EQ(gathered.disks.sources[n].has_value(), size >= (std::size_t{2} << 20));
      if (gathered.disks.sources[n]) {
        EXPECT_EQ(gathered.disks.sources[n]->name,
                  "disk " + std::to_string(n + 1) + " '" + found + "'");
      }
    }
    EXPECT_EQ(gathered.disks[0].text(), "given");
    EXPECT_FALSE(gathered.found_as[0]);
    EXPECT_FALSE(gathered.disks.digests[0]) << "a disk given is hashed by the build";
    EXPECT_EQ(gathered.names[2], "") << "neither given nor found";
    // All three files of the directory count, the given one included, and the file found as two
    // disks counts once.
    EXPECT_EQ(gathered.files_looked_at, 3u);
  }
}

// Everything but the inode and the change time is fixed, so two stamps from here differ in nothing
// else. Size and modification time stay equal even where a test speaks of a changed file.
FileStamp stamp(std::uint64_t inode, std::int64_t changed_ns) {
  FileStamp s;
  s.device = 7;
  s.inode = static_cast<ino_t>(inode);
  s.size = 16;
  s.modified = {1700000000, 5};
  s.changed = {1700000000, static_cast<long>(changed_ns)};
  return s;
}

TEST(DigestCache, AnEntryIsFoundByItsWholeStampOnly) {
  DigestCache cache;
  cache.remember(stamp(1, 10), digest_a);
  EXPECT_EQ(cache.find(stamp(1, 10)), digest_a);
  EXPECT_FALSE(cache.find(stamp(1, 11))) << "changed since";
  EXPECT_FALSE(cache.find(stamp(2, 10)));
  cache.remember(stamp(1, 11), digest_b);  // the same file, written since: one entry
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(stamp(1, 11)), digest_b);
  // Writing, reading and writing again must give the same text, so entries and their order survive
  // a save.
  const DigestCache read = DigestCache::parse(cache.text());
  EXPECT_EQ(read.size(), 1u);
  EXPECT_EQ(read.find(stamp(1, 11)), digest_b);
  EXPECT_EQ(read.text(), cache.text());
}

TEST(DigestCache, TheOldestEntriesGoFirst) {
  DigestCache cache;
  const std::size_t count = DigestCache::max_entries + 5;
  // Five entries more than the cache may keep, each with its own inode.
  for (std::size_t i = 0; i < count; ++i) cache.remember(stamp(i, 0), digest_a);
  cache.remember(stamp(0, 1), digest_b);  // the oldest, written anew: now the newest
  // From oldest to newest the inodes now run 1, 2, and so on to count - 1, then 0. Dropping five
  // from the old end removes 1 to 5, so 6 is the oldest left. The checks use the copy read back,
  // so the order has to hold through the text form.
  const DigestCache kept = DigestCache::parse(cache.text());
  EXPECT_EQ(kept.size(), DigestCache::max_entries);
  EXPECT_EQ(kept.find(stamp(0, 1)), digest_b);
  for (std::size_t i = 1; i <= 5; ++i) EXPECT_FALSE(kept.find(stamp(i, 0))) << i;
  EXPECT_EQ(kept.find(stamp(6, 0)), digest_a);
  EXPECT_EQ(kept.find(stamp(count - 1, 0)), digest_a);
}

}  // namespace
}  // namespace vok::testing_support
