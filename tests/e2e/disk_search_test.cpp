// End-to-end tests of the disks that vok apply and vok check find by their digests
// (--disks): a table of searches, each a folder of files, a command line and what the run
// prints and leaves; then the cache of digests across runs.

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "build/digest.h"
#include "common/rows.h"
#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

std::string digest_of(std::string_view bytes) {
  return sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

class DiskSearch : public ToolTest {
 protected:
  // Disk n's sixteen bytes (disk_content), and the same for a decoy of the same size.
  static std::string disk(int n) { return disk_content(n); }
  static std::string decoy() { return std::string(16, 'x'); }

  // A recipe that reads disks 1 to 3 (at least 4, 8 and 16 bytes of them) and lists their
  // digests (but disk 3's, unless `list_disk3`) and the image's.
  static std::string recipe(bool list_disk3 = true) {
    std::string text = "VOKv1\n";
    for (int n = 1; n <= 3; ++n) {
      if (n == 3 && !list_disk3) continue;
      text += "DISK_SHA256 " + std::to_string(n) + " " + digest_of(disk(n)) + "\n";
    }
    text += "ROM_SHA256 " + digest_of(image()) + "\n";
    text +=
        "COPY rom_off=0 d=1 disk_off=0 len=4\n"
        "COPY rom_off=4 d=2 disk_off=4 len=4\n"
        "COPY rom_off=8 d=3 disk_off=12 len=4\n";
    return text;
  }
  // The recipe above, disk 4 also read (bytes 8 to 11 after the image) with disk 1's digest.
  static std::string recipe_with_disk4() {
    const std::string image4 = image() + disk(1).substr(8, 4);
    std::string text = recipe();
    text.replace(text.find(digest_of(image())), 64, digest_of(image4));
    return text + "DISK_SHA256 4 " + digest_of(disk(1)) +
           "\nCOPY rom_off=12 d=4 disk_off=8 len=4\n";
  }
  static std::string image() {
    return disk(1).substr(0, 4) + disk(2).substr(4, 4) + disk(3).substr(12, 4);
  }

  fs::path cache_home() const { return dir_ / "cache"; }
  fs::path cache_file() const { return cache_home() / "vok" / "disk-digests"; }

  RunResult vok(const std::vector<std::string>& args) const {
    RunOptions options;
    options.environment = {{"XDG_CACHE_HOME", cache_home().string()}};
    RunResult result = run_vok(args, dir_, options);
    EXPECT_FALSE(result.timed_out) << "the search did not end";
    return result;
  }

  // Every path under the directory but the cache's, with "/" after folders; links are
  // listed, never followed (some lead round in loops).
  std::set<std::string> files_left() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      std::string name = entry.path().lexically_relative(dir_).string();
      if (entry.symlink_status().type() == fs::file_type::directory) name += "/";
      if (!name.starts_with("cache/")) names.insert(name);
    }
    return names;
  }
};

struct SearchRow {
  const char* name;
  std::string recipe;
  std::vector<std::pair<std::string, std::string>> files;  // path, content
  std::vector<std::pair<std::string, std::string>> links;  // path, what it leads to
  std::vector<std::string> args;                           // after "vok"
  int status;
  std::string out;
  std::string err;
  bool built;  // out.rom holds the image afterwards (else nothing new is left)
};

TEST_F(DiskSearch, SearchesTable) {
  const std::string s3 = digest_of(disk(3));
  const std::string apply = "apply";
  const std::vector<std::pair<std::string, std::string>> three = {
      {"disks/sub/Game (Disk 1).img", disk(1)},
      {"disks/Game (Disk 2).img", disk(2)},
      {"disks/z/d3.img", disk(3)},
      {"disks/readme.txt", "hello"}};
  const std::string found_three =
      "disk 1: found as 'disks/sub/Game (Disk 1).img'\n"
      "disk 2: found as 'disks/Game (Disk 2).img'\n"
      "disk 3: found as 'disks/z/d3.img'\n"
      "disk 1 (disks/sub/Game (Disk 1).img): OK\n"
      "disk 2 (disks/Game (Disk 2).img): OK\n"
      "disk 3 (disks/z/d3.img): OK\n";
  const std::vector<std::string> search = {"apply", "-o", "out.rom", "r.vok", "--disks", "disks"};
  const SearchRow rows[] = {
      {"found, in folders under the place",
       recipe(),
       three,
       {},
       search,
       0,
       found_three + "image (out.rom): OK\n",
       "",
       true},
      {"missing: named with what the recipe tells, and where it was looked for",
       recipe(),
       {three[0], three[1], three[3]},
       {},
       search,
       66,
       "",
       "vok: disk not found: disk 3 (at least 16 bytes, sha256 " + s3 +
           "); looked for in 'disks': 3 files looked at, 3 of a fitting size hashed\n",
       false},
      {"two disks in one file",
       recipe_with_disk4(),
       {{"disks/one.img", disk(1)}, {"disks/two.img", disk(2)}, {"disks/three.img", disk(3)}},
       {},
       {"check", "r.vok", "--disks", "disks"},
       0,
       "recipe (r.vok): 4 records (4 COPY, 0 LITERAL, 0 RLE); image of 16 bytes; reads disks 1, "
       "2, 3, 4\n"
       "disk 1: found as 'disks/one.img'\ndisk 1 (disks/one.img): OK\n"
       "disk 2: found as 'disks/two.img'\ndisk 2 (disks/two.img): OK\n"
       "disk 3: found as 'disks/three.img'\ndisk 3 (disks/three.img): OK\n"
       "disk 4: found as 'disks/one.img'\ndisk 4 (disks/one.img): OK\nbuilt image: OK\n",
       "",
       false},
      {"a file of the right size and another digest is passed over",
       recipe(),
       {{"disks/a/decoy.img", decoy()},
        {"disks/b/d3.img", disk(3)},
        {"disks/d1.img", disk(1)},
        {"disks/d2.img", disk(2)}},
       {},
       {"apply", "-o", "out.rom", "r.vok", "--disks", "disks/a", "--disks", "disks"},
       0,
       "disk 1: found as 'disks/d1.img'\ndisk 2: found as 'disks/d2.img'\n"
       "disk 3: found as 'disks/b/d3.img'\n"
       "disk 1 (disks/d1.img): OK\ndisk 2 (disks/d2.img): OK\ndisk 3 (disks/b/d3.img): OK\n"
       "image (out.rom): OK\n",
       "",
       true},
      {"positional disks first, the others found",
       recipe(),
       {{"d1.dsk", disk(1)}, {"disks/copy1.img", disk(1)}, three[1], three[2]},
       {},
       {"apply", "-o", "out.rom", "r.vok", "d1.dsk", "--disks", "disks"},
       0,
       "disk 2: found as 'disks/Game (Disk 2).img'\ndisk 3: found as 'disks/z/d3.img'\n"
       "disk 1 (d1.dsk): OK\ndisk 2 (disks/Game (Disk 2).img): OK\n"
       "disk 3 (disks/z/d3.img): OK\nimage (out.rom): OK\n",
       "",
       true},
      {"fewer than eight disks, the others read by no record",
       recipe(),
       {{"d1.dsk", disk(1)}, {"d2.dsk", disk(2)}, {"d3.dsk", disk(3)}},
       {},
       {"apply", "-o", "out.rom", "r.vok", "d1.dsk", "d2.dsk", "d3.dsk"},
       0,
       "disk 1 (d1.dsk): OK\ndisk 2 (d2.dsk): OK\ndisk 3 (d3.dsk): OK\n"
       "image (out.rom): OK\n",
       "",
       true},
      {"a disk read, not given, and nowhere to look",
       recipe(),
       {{"d1.dsk", disk(1)}, {"d2.dsk", disk(2)}},
       {},
       {"apply", "-o", "out.rom", "r.vok", "d1.dsk", "d2.dsk"},
       66,
       "",
       "vok: disk not found: disk 3 (at least 16 bytes, sha256 " + s3 +
           "); it is not on the command line, and no --disks says where to look for it\n",
       false},
      {"a disk read without a digest cannot be found",
       recipe(false),
       three,
       {},
       search,
       66,
       "",
       "vok: disk 3 is read by the recipe, which lists no digest for it; give it on the command "
       "line\n",
       false},
      {"loops of links end; a link to a file is followed",
       recipe(),
       {three[0], three[1], {"elsewhere/d3.img", disk(3)}},
       {{"disks/up", ".."},
        {"disks/here", "."},
        {"disks/a", "b"},
        {"disks/b", "a"},
        {"disks/self", "self"},
        {"disks/d3 link", "../elsewhere/d3.img"}},
       {"apply", "-q", "-o", "out.rom", "r.vok", "--disks", "disks"},
       0,
       "",
       "",
       true},
      {"a link to a folder is not followed",
       recipe(),
       {three[0], three[1], {"elsewhere/d3.img", disk(3)}},
       {{"disks/more", "../elsewhere"}},
       search,
       66,
       "",
       "vok: disk not found: disk 3 (at least 16 bytes, sha256 " + s3 +
           "); looked for in 'disks': 2 files looked at, 2 of a fitting size hashed\n",
       false},
      {"a place that is not there",
       recipe(),
       three,
       {},
       {"apply", "-o", "out.rom", "r.vok", "--disks", "disks", "--disks", "nowhere"},
       66,
       "",
       "vok: cannot search 'nowhere': No such file or directory\n",
       false},
      {"the image is never written over a disk found",
       recipe(),
       three,
       {},
       {"apply", "-f", "-o", "disks/z/d3.img", "r.vok", "--disks", "disks"},
       73,
       "",
       "vok: refusing to write the image over disk 3 'disks/z/d3.img'\n",
       false},
      {"vok check names the disks found",
       recipe(),
       three,
       {},
       {"check", "r.vok", "--disks", "disks"},
       0,
       "recipe (r.vok): 3 records (3 COPY, 0 LITERAL, 0 RLE); image of 12 bytes; reads disks 1, "
       "2, 3\n"
       "disk 1: found as 'disks/sub/Game (Disk 1).img'\n"
       "disk 1 (disks/sub/Game (Disk 1).img): OK\n"
       "disk 2: found as 'disks/Game (Disk 2).img'\n"
       "disk 2 (disks/Game (Disk 2).img): OK\n"
       "disk 3: found as 'disks/z/d3.img'\n"
       "disk 3 (disks/z/d3.img): OK\n"
       "built image: OK\n",
       "",
       false},
      {"vok check: a disk not found",
       recipe(),
       {three[0], three[1]},
       {},
       {"check", "r.vok", "--disks", "disks"},
       66,
       "",
       "vok: disk not found: disk 3 (at least 16 bytes, sha256 " + s3 +
           "); looked for in 'disks': 2 files looked at, 2 of a fitting size hashed\n",
       false},
  };
  for_each_row(rows, [&](const SearchRow& row) {
    ScratchDir scratch;  // a folder of its own for each row
    dir_ = scratch.path();
    write("r.vok", row.recipe);
    for (const auto& [name, content] : row.files) {
      fs::create_directories(path(name).parent_path());
      write(name, content);
    }
    for (const auto& [name, target] : row.links) {
      fs::create_directories(path(name).parent_path());
      fs::create_symlink(target, path(name));
    }
    const std::set<std::string> before = files_left();
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    std::set<std::string> after = files_left();
    if (row.built) {
      EXPECT_EQ(read("out.rom"), image());
      after.erase("out.rom");
    }
    if (row.args[0] == apply && row.status == 0 && !row.built) after.erase("out.rom");
    EXPECT_EQ(after, before) << "a run leaves only its image";
  });
}

// The cache line for the file at `path` as it is now, claiming `digest`.
std::string cache_line(const fs::path& path, const std::string& digest) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
         std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + " " +
         std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_sec) + " " +
         std::to_string(info.st_ctim.tv_nsec) + " " + digest + "\n";
}

constexpr std::string_view cache_header = "vok disk digests 1\n";

class DiskCache : public DiskSearch {
 protected:
  void SetUp() override {
    write("r.vok", recipe());
    fs::create_directories(path("disks"));
    write("disks/d1.img", disk(1));
    write("disks/d2.img", disk(2));
    write("disks/decoy.img", decoy());
  }
  RunResult search(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args{"check", "-q", "r.vok", "--disks", "disks"};
    args.insert(args.end(), more.begin(), more.end());
    return vok(args);
  }
  std::string not_found(int hashed) const {
    return "vok: disk not found: disk 3 (at least 16 bytes, sha256 " + digest_of(disk(3)) +
           "); looked for in 'disks': 3 files looked at, " + std::to_string(hashed) +
           " of a fitting size hashed\n";
  }
};

// The second search of a folder hashes only the files that the cache says are disks (the
// build reads those anyway): here disks 1 and 2 of the three files.
TEST_F(DiskCache, ASecondSearchHashesOnlyTheDisks) {
  EXPECT_EQ(search().err, not_found(3));
  const std::string cached = read_file(cache_file());
  EXPECT_TRUE(cached.starts_with(cache_header)) << cached;
  EXPECT_EQ(lines_of(cached).size(), 4u) << cached;
  EXPECT_EQ(search().err, not_found(2));
  EXPECT_EQ(search({"--no-cache"}).err, not_found(3));
  EXPECT_EQ(read_file(cache_file()), cached) << "nothing new: the file stays as it was";
  EXPECT_EQ(std::distance(fs::directory_iterator(cache_home() / "vok"), fs::directory_iterator()),
            1)
      << "no temporary file is left beside the cache";
}

TEST_F(DiskCache, NoCacheNeitherReadsNorWrites) {
  EXPECT_EQ(search({"--no-cache"}).err, not_found(3));
  EXPECT_FALSE(fs::exists(cache_home()));
}

// A file written since its digest was cached has another stamp: its entry is not used, and
// the file is hashed again; here it has become disk 3.
TEST_F(DiskCache, AStaleEntryIsNotTrusted) {
  EXPECT_EQ(search().err, not_found(3));
  write("disks/decoy.img", disk(3));
  // Times in the file system may be coarser than a run: the modification time is set apart.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("disks/decoy.img").c_str(), times, 0), 0);
  const RunResult result = vok({"check", "r.vok", "--disks", "disks"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(has_line_starting(result.out, "disk 3: found as 'disks/decoy.img'")) << result.out;
  EXPECT_NE(read_file(cache_file()).find(digest_of(disk(3))), std::string::npos)
      << "the new digest is cached";
}

struct DamagedCacheRow {
  const char* name;
  std::string text;
};

// A cache file that does not read whole is taken as empty (every file is hashed) and written
// anew; one that reads whole but lies is only a list of files to try first.
TEST_F(DiskCache, ADamagedCacheIsIgnoredAndRewritten) {
  const std::string d1_line = cache_line(path("disks/d1.img"), digest_of(disk(1)));
  const std::string forged = cache_line(path("disks/decoy.img"), digest_of(disk(3)));
  const DamagedCacheRow rows[] = {
      {"another program's file", "some other text\n"},
      {"a later version", "vok disk digests 2\n" + d1_line},
      {"cut short", std::string(cache_header) + d1_line.substr(0, d1_line.size() - 9)},
      {"a line that does not read", std::string(cache_header) + d1_line + "1 2 3\n"},
      {"a digest in capitals",
       std::string(cache_header) + "1 2 3 4 5 6 7 " + std::string(64, 'A') + "\n"},
      {"binary", std::string("\0\xff\x01", 3)},
  };
  for_each_row(rows, [&](const DamagedCacheRow& row) {
    fs::create_directories(cache_file().parent_path());
    write_file(cache_file(), row.text);
    EXPECT_EQ(search().err, not_found(3));
    const std::string rewritten = read_file(cache_file());
    EXPECT_TRUE(rewritten.starts_with(cache_header)) << rewritten;
    EXPECT_EQ(lines_of(rewritten).size(), 4u) << rewritten;
  });
  // Well formed, and wrong: the decoy is said to be disk 3. It is hashed, not taken, and its
  // entry is put right.
  write_file(cache_file(), std::string(cache_header) + forged);
  EXPECT_EQ(search().err, not_found(3));
  EXPECT_EQ(read_file(cache_file()).find(digest_of(disk(3))), std::string::npos);
}

// A failed search ends the run before its output is made: vok apply leaves no file, named or
// temporary, and what stood at the output's name stays.
TEST_F(DiskCache, AFailedSearchLeavesNoOutput) {
  write("old.rom", "old");
  const std::set<std::string> before = files_left();
  for (const std::string out : {"out.rom", "old.rom", "disks/out.rom"}) {
    const RunResult result =
        vok({"apply", "-f", "-o", out, "r.vok", "--disks", "disks", "--no-cache"});
    EXPECT_EQ(result.status, 66) << out;
    EXPECT_EQ(result.err, not_found(3)) << out;
    EXPECT_EQ(files_left(), before) << out;
  }
  EXPECT_EQ(read("old.rom"), "old");
}

}  // namespace
}  // namespace vok::testing_support
