// The printed form of records as `vok make` writes them, plain or in the packed style, and
// their exact printed lengths, on which the maker's raw prices stand.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recipe/recipe.h"

namespace vok {

// The printed form of records, as `vok make` writes them:
//
//   COPY rom_off=0x100 d=2 disk_off=0x200 len=0x80
//   LITERAL rom_off=0x180 data=41424344
//   RLE rom_off=0x184 byte=0xff len=0x7c
//
// Numbers in lowercase hexadecimal with "0x" and no leading zeros, d in decimal, data as
// pairs of lowercase hex digits; each line ends in "\n". The printer and the costs below come
// from one formatting routine, so a cost is always the exact length of the printed line.
//
// A RecordStyle may ask for the numbers at fixed widths, zero-padded:
//
//   COPY rom_off=0x0000100 d=2 disk_off=0x000200 len=0x0000080
//   LITERAL rom_off=0x0000180 data=41424344
//
// Columns that line up compress better (lines of one kind come out of one length, so the
// compressor's matches reach from one to the next at one distance), and with an odd rom_off
// width every LITERAL line is of even length, so the hex data of successive lines starts at
// offsets of one parity in the file: the compressor's position contexts then tell a byte's
// high digit from its low one.
//
// and may put a LITERAL line's data before its offset:
//
//   LITERAL data=41424344 rom_off=0x0000180
//
// Successive LITERAL lines of one size differ mostly in their data and in the low digits of
// their offsets; in this order those two stand next to each other, with the line break and
// the keyword in between, so a line whose data repeats the one before it costs the
// compressor one match and a few digits, not two matches.
struct RecordStyle {
  int rom_off_digits = 0;   // the least number of hex digits of rom_off; 0: as few as it takes
  int len_digits = 0;       // likewise for len (COPY and RLE)
  int disk_off_digits = 0;  // likewise for disk_off
  bool data_first = false;  // LITERAL lines: data, then rom_off

  // The style for an image of `image_size` bytes made from disks of at most `disk_size`
  // bytes: rom_off and len in the digits of image offsets below image_size, rounded up to
  // an odd count, disk_off in the digits of disk offsets below disk_size (each at most 16);
  // LITERAL data first.
  static RecordStyle packed(std::uint64_t image_size, std::uint64_t disk_size);
};

// Prints the line of `record` (with its line break) at `out` and returns its end.
// REQUIRES: the record's numbers are not negative and 1 <= d <= 8 for a COPY; `out` has room
// for record_cost(record) bytes.
char* print_record(char* out, const Record& record, RecordStyle style = {});

// Appends the line of `record` to `out`, as print_record prints it.
void append_record(std::string& out, const Record& record, RecordStyle style = {});

// The length in bytes of the line append_record prints for `record`, line break included.
std::size_t record_cost(const Record& record, RecordStyle style = {});

// The same costs for records not yet built: what a COPY, a LITERAL of `data_size` bytes or
// an RLE at these values would cost.
std::size_t copy_cost(std::uint64_t rom_off, int d, std::uint64_t disk_off, std::uint64_t len);
std::size_t literal_cost(std::uint64_t rom_off, std::uint64_t data_size);
std::size_t rle_cost(std::uint64_t rom_off, std::uint8_t byte, std::uint64_t len);

// `text` made safe for one comment line: control characters, DEL, backslash and the
// recipe's non-ASCII line breaks (NEL, LS, PS) become "\xNN" or "\u2028"-style escapes.
std::string escape_for_comment(std::string_view text);

}  // namespace vok
