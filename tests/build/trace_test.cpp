// The trace lines that assembly prints with `verbose` (build/trace.h).

#include "build/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "build/image_size.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "common/output_capture.h"

namespace vok {
namespace {

using testing_support::failure_of;
using testing_support::StdoutCapture;

// Disks 1, 2, ... hold `contents` in order; the others are empty.
DiskSet make_disks(std::initializer_list<std::string_view> contents = {}) {
  DiskSet disks;
  std::size_t n = 0;
  // The first content goes to slot 0, which is disk 1, so an empty string holds a disk's place and
  // leaves it empty.
  for (std::string_view content : contents) disks[n++] = ByteBuffer::copy_of(content);
  return disks;
}

// The image as a byte string, sized by the records as the run sizes it.
std::string build(const std::vector<Record>& records, const DiskSet& disks, bool verbose) {
  // Sizing is not given the disks, so a record with a wrong disk number gets through here and is
  // stopped by assembly, after the earlier records' trace lines.
  const std::int64_t rom_size = compute_image_size(records);
  const Image image = assemble_image(records, disks, rom_size, verbose);
  EXPECT_EQ(static_cast<std::int64_t>(image.size()), rom_size);
  // The text is copied out because the image is destroyed on return.
  return std::string(image.text());
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(AssembleImage, DiskNumberOutsideOneToEightFailsAfterEarlierRecordsAreTraced) {
  const DiskSet disks = make_disks({"abcd"});
  for (const std::int64_t d : {0, 9, -1}) {
    SCOPED_TRACE("disk " + std::to_string(d));
    // The third record is the bad one. The fourth is valid, and would add a trace line if assembly
    // went on after the failure.
    const std::vector<Record> records = {Record::rle(0, 1, 2, 1), Record::copy(2, 1, 0, 2, 2),
                                         Record::copy(0, d, 0, 1, 3), Record::rle(0, 2, 1, 4)};
    StdoutCapture stdout_capture;
    const Failure failure = failure_of([&] { build(records, disks, /*verbose=*/true); });
    // The step names the line; the run puts the recipe's path in front.
    const std::string message = in_recipe(failure, "build.vok").message();
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the path and line.
    EXPECT_EQ(message.rfind("build.vok:3: ", 0), 0u) << message;
    EXPECT_NE(message.find(std::to_string(d)), std::string::npos) << message;
    EXPECT_EQ(stdout_capture.text(),
              "RLE    @0x000000 byte=0x01 len=0x2\n"
              "COPY   @0x000002 <= disk1@0x000000 len=0x2\n");
  }
}

TEST(AssembleImage, VerbosePrintsOneTraceLinePerRecordInRecipeOrder) {
  const DiskSet disks = make_disks({"", "", "abcdefgh"});
  // The offsets are out of order, and one literal is empty, to show that lines follow the recipe
  // and that a record of length 0 is traced too. The fill value 0x1ff is cut to its low byte,
  // 0xff.
  const std::vector<Record> records = {Record::rle(0x10, 0x1ff, 4), Record::copy(0, 3, 2, 4),
                                       Record::literal_of(0x20, {}),
                                       Record::literal_of(2, bytes_of("zz"))};
  StdoutCapture verbose;
  const std::string image = build(records, disks, /*verbose=*/true);
  EXPECT_EQ(verbose.text(),
            "RLE    @0x000010 byte=0xff len=0x4\n"
            "COPY   @0x000000 <= disk3@0x000002 len=0x4\n"
            "LITERAL@0x000020 len=0x0\n"
            "LITERAL@0x000002 len=0x2\n");
  // The copy puts "cdef", bytes 2 to 5 of disk 3, at offset 0; the later literal then writes "zz"
  // over offsets 2 and 3, giving "cdzz".
  EXPECT_EQ(image.substr(0, 4), "cdzz");

  StdoutCapture quiet;
  build(records, disks, /*verbose=*/false);
  // The same recipe without verbose must print nothing, so the lines above come from the flag
  // alone.
  EXPECT_EQ(quiet.text(), "");
}

}  // namespace
}  // namespace vok
