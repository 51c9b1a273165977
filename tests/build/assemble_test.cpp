// Tests of the assembly: later records over earlier ones, zero gaps, RLE's low byte, copies to
// a disk's last byte, the records told of, failures past a disk's end, trace lines.

#include "build/assemble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "build/image_size.h"
#include "common/failure.h"
#include "common/failure_of.h"

namespace vok {
namespace {

using testing_support::failure_of;

// As a disk offset this value makes offset plus length exceed a signed 64-bit integer, so the
// disk-end check has to hold without relying on that sum. The last trace case uses one less,
// 0x7ffffffffffffffe, as an image offset.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// Disks 1, 2, ... hold `contents` in order; the others are empty.
DiskSet make_disks(std::initializer_list<std::string_view> contents = {}) {
  // Recipes number disks from 1 while the set is indexed from 0, so the first string lands in
  // disks[0] and is read as disk 1. The index is not checked here; callers pass at most eight
  // strings.
  DiskSet disks;
  std::size_t n = 0;
  for (std::string_view content : contents) disks[n++] = ByteBuffer::copy_of(content);
  return disks;
}

// The image as a byte string, sized by the records as the run sizes it.
std::string build(const std::vector<Record>& records, const DiskSet& disks,
                  const AppliedRecord& applied = {}) {
  // The size comes from the records themselves, so a record that reaches further makes the
  // expected string longer. A failure thrown while sizing or assembling passes through to the
  // caller.
  const std::int64_t rom_size = compute_image_size(records);
  const Image image = assemble_image(records, disks, rom_size, applied);
  EXPECT_EQ(static_cast<std::int64_t>(image.size()), rom_size);
  // The bytes are copied into a string because `image` ends with this function.
  return std::string(image.text());
}

// The span points into the caller's text without copying it. The string literals passed here live
// as long as the program, so records may keep pointing at them. A view made from a plain literal
// stops at its first zero byte.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(AssembleImage, LaterRecordsReplaceEarlierOnesOnlyWhereTheyOverlap) {
  const DiskSet disks = make_disks({"XYZ"});
  // The fill covers bytes 0 to 7, the literal bytes 2 to 4, and the copy puts "YZ" (disk offset 1,
  // length 2) on bytes 4 and 5. The literal's 03 at byte 4 is therefore lost, while 01 and 02
  // stay.
  const std::vector<Record> records = {
      Record::rle(0, 0xaa, 8), Record::literal_of(2, bytes_of("\x01\x02\x03")),
      Record::copy(4, 1, 1, 2),  // overlaps the literal's last byte
  };
  EXPECT_EQ(build(records, disks), std::string("\xaa\xaa\x01\x02YZ\xaa\xaa", 8));
}

TEST(AssembleImage, GapsAndTheStartAreZero) {
  const DiskSet disks = make_disks();
  // The records stand in descending image order, so the size must come from the furthest end (8 +
  // 1 = 9), not from the last record, which ends at 6. Bytes 0 to 3, 6 and 7 belong to no record.
  const std::vector<Record> records = {Record::literal_of(8, bytes_of("\x22")),
                                       Record::rle(4, 0x11, 2)};
  // The length is given because the text starts with zero bytes, which would otherwise end the
  // string at once.
  EXPECT_EQ(build(records, disks), std::string("\0\0\0\0\x11\x11\0\0\x22", 9));
}

TEST(AssembleImage, ZeroLengthRecordsWriteNothing) {
  const DiskSet disks = make_disks({"ABCD"});
  // An empty record still counts towards the size: the one at offset 6 makes the image six bytes
  // long although the first fill ends at 4, so bytes 4 and 5 are zero.
  const std::vector<Record> records = {
      Record::rle(0, 0x55, 4),   Record::rle(1, 0x66, 0), Record::copy(2, 1, 0, 0),
      Record::literal_of(3, {}), Record::rle(6, 0x77, 0),
  };
  EXPECT_EQ(build(records, disks), std::string("\x55\x55\x55\x55\0\0", 6));
}

TEST(AssembleImage, RleUsesTheLowEightBitsOfItsByte) {
  struct Row {
    std::int64_t byte;
    char fill;
  };
  // Reducing modulo 256 gives the fill: 0x1ff leaves 0xff, 256 leaves 0, and -1 leaves 0xff as in
  // two's complement. 0x7f and 0x80 stand on either side of the sign bit of a signed char.
  const Row cases[] = {{0x1ff, '\xff'}, {256, '\x00'},  {-1, '\xff'},
                       {-256, '\x00'},  {0x7f, '\x7f'}, {0x80, '\x80'}};
  const DiskSet disks = make_disks();
  for (const Row& row : cases) {
    // A non-zero background shows a fill of zero bytes.
    const std::vector<Record> records = {Record::rle(0, 0x5a, 5), Record::rle(1, row.byte, 3)};
    // The background byte at each end shows that the fill covers bytes 1 to 3 and touches neither
    // neighbour.
    EXPECT_EQ(build(records, disks), std::string("\x5a") + std::string(3, row.fill) + "\x5a")
        << "byte " << row.byte;
  }
}

TEST(AssembleImage, CopiesFromEachDiskInDiskOrder) {
  const DiskSet disks = make_disks(
      {"d1:one", "d2:two", "d3:three", "d4:four", "d5:five", "d6:six", "d7:seven", "d8:eight"});
  std::vector<Record> records;
  // Each copy skips the three-character "dN:" prefix and takes the next three bytes. Disk 8 is
  // recorded first and goes to offset 21, disk 1 last to offset 0, so the result follows the image
  // offsets and not the order of the records.
  for (std::int64_t d = 8; d >= 1; --d) records.push_back(Record::copy((d - 1) * 3, d, 3, 3));
  EXPECT_EQ(build(records, disks), "onetwothrfoufivsixseveig");
}

TEST(AssembleImage, CopiesUpToTheLastByteOfItsDisk) {
  const DiskSet disks = make_disks({"", "0123456789"});
  // Offset plus length may equal the disk's size: 0 + 10 here and 9 + 1 below both end at 10.
  EXPECT_EQ(build({Record::copy(0, 2, 0, 10)}, disks), "0123456789");
  EXPECT_EQ(build({Record::copy(0, 2, 9, 1)}, disks), "9");
}

TEST(AssembleImage, ZeroLengthCopyAtOrPastItsDiskEndNeverFails) {
  struct Row {
    const char* name;
    std::string_view disk;
    std::int64_t disk_off;
  };
  // With length 0 no offset is out of range, while the same positions with a length of 321 are
  // refused in the disk-end test below.
  const Row cases[] = {{"at the end", "abcd", 4},
                       {"past the end", "abcd", 1000},
                       {"empty disk", "", 0},
                       {"largest offset", "abcd", int64_max}};
  for (const Row& row : cases) {
    const DiskSet disks = make_disks({row.disk});
    EXPECT_NO_THROW(
        EXPECT_EQ(build({Record::copy(2, 1, row.disk_off, 0)}, disks), std::string(2, '\0')))
        << row.name;
  }
}

TEST(AssembleImage, TellsOfEachRecordOnceAppliedInRecipeOrder) {
  const DiskSet disks = make_disks({"abcd"});
  // The last argument is the recipe line that the callback reads back. The fill writes bytes 4 and
  // 5, the copy writes "abcd" at 0, and the literal then turns the "b" into "z".
  const std::vector<Record> records = {Record::rle(4, 7, 2, 1), Record::copy(0, 1, 0, 4, 2),
                                       Record::literal_of(1, bytes_of("z"), 3)};
  std::vector<std::uint64_t> lines;
  const std::string image =
      build(records, disks, [&](const Record& record) { lines.push_back(record.line); });
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(image, std::string("azcd\x07\x07", 6));
}

TEST(AssembleImage, ARejectedRecordIsNeverToldOf) {
  const DiskSet disks = make_disks({"abcd"});
  const std::vector<Record> records = {Record::rle(0, 1, 2, 1), Record::copy(0, 9, 0, 1, 2),
                                       Record::rle(0, 2, 1, 3)};
  std::vector<std::uint64_t> lines;
  const Failure failure =
      failure_of([&] { build(records, disks, [&](const Record& r) { lines.push_back(r.line); }); });
  EXPECT_EQ(failure.status(), exit_status::bad_data);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1}));
}

TEST(AssembleImage, CopyPastItsDiskEndFailsNamingLineDiskOffsetLengthAndSize) {
  struct Row {
    const char* name;
    std::size_t disk_size;
    std::int64_t disk_off;
    std::int64_t len;
  };
  // The first row ends at 4000 + 200 = 4200, past 4096; the second exceeds the disk by one byte.
  // In the last row the sum itself does not fit in 64 bits and must still be refused as bad data.
  const Row cases[] = {
      {"runs past the end", 4096, 4000, 200},
      {"one byte too many", 4096, 0, 4097},
      {"starts at the end", 4096, 4096, 321},
      {"starts past the end", 4096, 50000, 321},
      {"empty disk", 0, 0, 321},
      {"offset plus length past the largest 64-bit value", 4096, int64_max, 321},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    DiskSet disks;
    // Index 5 is disk 6; the other disks stay empty.
    disks[5] = ByteBuffer::zeroed(row.disk_size, "disk 6");
    const std::vector<Record> records = {Record::copy(0, 6, row.disk_off, row.len, 17)};
    // The image is made as long as the record, so the disk's end is the one limit that the copy
    // crosses.
    const Failure failure = failure_of([&] { assemble_image(records, disks, row.len, {}); });
    // The step names the line; the run puts the recipe's path in front.
    const std::string message = in_recipe(failure, "build.vok").message();
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    EXPECT_EQ(message.rfind("build.vok:17: ", 0), 0u) << message;
    for (const std::string& part : {std::string("disk 6"), std::to_string(row.disk_off),
                                    std::to_string(row.len), std::to_string(row.disk_size)}) {
      EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' in " << message;
    }
  }
}

struct TraceCase {
  Record record;
  const char* line;
};

TEST(TraceLine, WritesOffsetLengthAndByteForms) {
  static constexpr std::uint8_t three[] = {1, 2, 3};
  // Offsets are padded to six hexadecimal digits and grow when they need more, as 0x1234567 does.
  // Lengths carry no padding, and fill bytes show their low eight bits as two digits. The keyword
  // is padded to the width of "LITERAL" so that the @ signs line up. A literal shows its length
  // but not its bytes.
  const TraceCase cases[] = {
      {Record::copy(0, 2, 0x200, 0x100), "COPY   @0x000000 <= disk2@0x000200 len=0x100"},
      {Record::copy(0x1000, 8, 0, 0), "COPY   @0x001000 <= disk8@0x000000 len=0x0"},
      {Record::copy(0x1234567, 1, 0xabcdef, 1), "COPY   @0x1234567 <= disk1@0xabcdef len=0x1"},
      {Record::copy(0xffffff, 3, 0x1000000, 0xABC),
       "COPY   @0xffffff <= disk3@0x1000000 len=0xabc"},
      {Record::literal_of(0xff, three), "LITERAL@0x0000ff len=0x3"},
      {Record::literal_of(0, {}), "LITERAL@0x000000 len=0x0"},
      {Record::rle(0x10, 0, 256), "RLE    @0x000010 byte=0x00 len=0x100"},
      {Record::rle(0, 0x1ff, 1), "RLE    @0x000000 byte=0xff len=0x1"},
      {Record::rle(0, 256, 1), "RLE    @0x000000 byte=0x00 len=0x1"},
      {Record::rle(0, -1, 0x10), "RLE    @0x000000 byte=0xff len=0x10"},
      {Record::rle(0, 0x0a, 0), "RLE    @0x000000 byte=0x0a len=0x0"},
      {Record::rle(int64_max - 1, 0xAB, 1), "RLE    @0x7ffffffffffffffe byte=0xab len=0x1"},
  };
  for (const TraceCase& row : cases) EXPECT_EQ(trace_line(row.record), row.line);
}

}  // namespace
}  // namespace vok
