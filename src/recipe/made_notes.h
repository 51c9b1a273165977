// The notes `vok make` writes into a recipe: their printed form and their reader.

#pragma once

// The comment lines `vok make` writes about the recipe it made, printed and read here only.
// The reader ignores them, as every comment; `vok check` and `vok apply` read them to tell a
// recipe cut off or changed since it was made, and a disk search can use a disk's size.
//
//   VOKv1
//   # made by vok make <version>            the maker line, right after the tag line
//   # image: <name>, <size> bytes           the image the recipe rebuilds
//   # disk <n>: <name>, <size> bytes        each disk a COPY reads, before its DISK_SHA256
//   ...
//   # end: <count> records, sha256 <digest>  the last line
//
// <name> is a file's base name escaped as escape_for_comment does; <size> and <count> are
// decimal, grouped by thousands with commas ("1,474,560"), "1 byte" and "1 record" in the
// singular; <digest> is the SHA-256, 64 lowercase hex digits, of every byte of the recipe
// before the end line, and <count> the number of COPY, LITERAL and RLE lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// The lines, each with its line break.
std::string maker_note(std::string_view version);
std::string image_note(std::string_view name, std::uint64_t size);
std::string disk_note(int disk, std::string_view name, std::uint64_t size);
std::string end_note(std::uint64_t records, std::string_view digest);

// The length of end_note(records, digest) for any digest: the text before it is printed at
// offsets known before the digest is.
std::size_t end_note_size(std::uint64_t records);

// A file the notes name: its base name, unescaped, and its size in bytes.
struct NamedFile {
  std::string name;
  std::uint64_t size = 0;
};

struct NotedDisk {
  int disk = 0;  // 1 to 8
  NamedFile file;
};

// The end line as found.
struct EndNote {
  std::uint64_t records = 0;
  std::string digest;       // as written: 64 lowercase hex digits
  std::size_t offset = 0;   // where the line starts in the text: the digest covers [0, offset)
  std::uint64_t line = 0;   // its line number, 1-based
  bool text_after = false;  // something other than white space follows it
};

// What the notes of a recipe say. A recipe without them (an older one, one written by hand)
// has none of the fields.
struct MadeNotes {
  std::optional<std::string> maker_version;  // the maker line's version
  std::optional<NamedFile> image;
  std::vector<NotedDisk> disks;  // in the order of their lines
  std::optional<EndNote> end;    // the last line that starts as an end line, when whole
  std::uint64_t last_line = 0;   // the number of the text's last line (0 for empty text)

  // The size the notes give disk `disk`, when they give one.
  std::optional<std::uint64_t> disk_size(int disk) const;
  // The note on disk `disk` (the last, where a recipe notes a disk twice), or nullptr.
  const NotedDisk* noted(int disk) const;
};

// Reads the notes of `text`, a whole recipe: the maker, image and disk lines among the lines
// before the first record line, and the last line anywhere that starts as an end line. A
// malformed note counts as absent: an end line cut within itself is no end line. Looks at the head
// and scans the text once for line breaks, on up to `threads` threads; never throws.
MadeNotes read_made_notes(std::string_view text, int threads = 1);

// `text` as escape_for_comment wrote it, the escapes "\xNN" and "\uNNNN" undone; anything
// else is kept as it stands.
std::string unescape_comment(std::string_view text);

}  // namespace vok
