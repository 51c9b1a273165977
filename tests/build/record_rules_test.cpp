// Tests of the rules that reject a record: each problem with its message and status, judged
// with and without disks, agreeing with sizing and assembly, and the first rejected record.

#include "build/record_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"
#include "common/failure.h"
#include "common/failure_of.h"

namespace vok {
namespace {

using testing_support::failure_of;

// Checks the rules that reject a record from two sides: asked directly, and through the build that
// has to obey them. One table of single records goes through record_problem and record_fault with
// disks present, and its rejected rows then go through compute_image_size and assemble_image,
// which must fail with the same message. Further tests cover judging with no disks, numbering
// disks for a digest line, and finding the lowest rejected index in a list, on one thread or
// several. The tests share a disk set in which disk 1 alone has content.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
// Two bytes placed at int64_max - 1 end one past int64_max, so this is the shortest literal that
// fails at that offset; a single byte there would still fit.
constexpr std::uint8_t two_bytes[] = {0x01, 0x02};

// Disk 1 holds 16 bytes, disk 2 none; the others are empty too.
DiskSet sixteen_byte_disk() {
  DiskSet disks;
  // Disk n sits in slot n - 1, so slot 0 is disk 1. The text has 16 characters, the disk size that
  // the messages below quote.
  disks[0] = ByteBuffer::copy_of("0123456789abcdef");
  return disks;
}

struct RuleCase {
  const char* name;
  // Each row passes 3 as the record's last argument, its recipe line, which the sizing and
  // assembly test expects back from the failure.
  Record record;
  RecordProblem problem;
  const char* message;  // the build's message, or "" for a record that can be applied
};

// Rows with two faults fix the order of the checks: a negative disk_off is reported before a
// negative len, and a negative len before disk number 9. The limits are tested on both sides:
// disk_off 0 + len 16 just fits disk 1, while 1 + 16 = 17 does not. A COPY of length 0 may start
// past the disk's end, at 99 for example, yet its disk number must still be within 1 to 8.
const RuleCase rule_cases[] = {
    {"COPY inside its disk", Record::copy(0, 1, 4, 12, 3), RecordProblem::none, ""},
    {"COPY of nothing from past its disk's end", Record::copy(0, 1, 99, 0, 3), RecordProblem::none,
     ""},
    {"COPY ending at its disk's end", Record::copy(0, 1, 0, 16, 3), RecordProblem::none, ""},
    {"RLE whose end is exactly the largest size", Record::rle(int64_max - 1, 0, 1, 3),
     RecordProblem::none, ""},
    {"negative rom_off", Record::rle(-1, 0, 1, 3), RecordProblem::negative_field,
     "RLE: negative 'rom_off' (-1); offsets and lengths must be 0 or more"},
    {"negative disk_off named before a negative len", Record::copy(0, 1, -5, -1, 3),
     RecordProblem::negative_field,
     "COPY: negative 'disk_off' (-5); offsets and lengths must be 0 or more"},
    {"negative len, and a disk outside 1 to 8 not looked at", Record::copy(0, 9, 0, -2, 3),
     RecordProblem::negative_field,
     "COPY: negative 'len' (-2); offsets and lengths must be 0 or more"},
    {"RLE end past the largest size", Record::rle(int64_max, 0, 1, 3),
     RecordProblem::end_past_largest,
     "RLE: the record's end (rom_off 9223372036854775807 + len 1) is past the largest image "
     "size, 9223372036854775807 bytes"},
    {"LITERAL end past the largest size", Record::literal_of(int64_max - 1, two_bytes, 3),
     RecordProblem::end_past_largest,
     "LITERAL: the record's end (rom_off 9223372036854775806 + data of 2 bytes) is past the "
     "largest image size, 9223372036854775807 bytes"},
    {"COPY from disk 0", Record::copy(0, 0, 0, 1, 3), RecordProblem::disk_outside,
     "COPY: disk number 0 is outside 1 to 8"},
    {"COPY of nothing from disk 9", Record::copy(0, 9, 0, 0, 3), RecordProblem::disk_outside,
     "COPY: disk number 9 is outside 1 to 8"},
    {"COPY one byte past its disk's end", Record::copy(0, 1, 1, 16, 3),
     RecordProblem::past_disk_end,
     "COPY: source range runs past the end of disk 1: disk_off 1 + len 16 > disk size 16 bytes"},
    {"COPY from an empty disk", Record::copy(0, 2, 0, 1, 3), RecordProblem::past_disk_end,
     "COPY: source range runs past the end of disk 2: disk_off 0 + len 1 > disk size 0 bytes"},
    {"COPY whose disk_off + len would wrap", Record::copy(0, 1, int64_max, 2, 3),
     RecordProblem::past_disk_end,
     "COPY: source range runs past the end of disk 1: disk_off 9223372036854775807 + len 2 > "
     "disk size 16 bytes"},
};

TEST(RecordRules, SayWhatIsWrongWithARecordAndTheBuildsMessage) {
  const DiskSet disks = sixteen_byte_disk();
  for (const RuleCase& row : rule_cases) {
    // record_problem gives the verdict alone; record_fault must reach the same one and add the
    // message and exit status.
    EXPECT_EQ(record_problem(row.record, &disks), row.problem) << row.name;
    const std::optional<RecordFault> fault = record_fault(row.record, &disks);
    // This has to be an ASSERT: if a fault turned up on an accepted row, or were absent on a
    // rejected one, the checks below would compare the wrong things.
    ASSERT_EQ(fault.has_value(), row.problem != RecordProblem::none) << row.name;
    if (!fault) continue;
    EXPECT_EQ(fault->problem, row.problem) << row.name;
    EXPECT_EQ(fault->status, exit_status::bad_data) << row.name;
    EXPECT_EQ(fault->message, row.message) << row.name;
  }
}

TEST(RecordRules, WithoutDisksOnlyTheDiskNumberOfACopyIsJudged) {
  // Disk 2 is empty, so with disks this one-byte copy is past_disk_end, as in the table. A null
  // disk set leaves no size to compare with, and the record passes.
  EXPECT_EQ(record_problem(Record::copy(0, 2, 0, 1), nullptr), RecordProblem::none);
  EXPECT_EQ(record_problem(Record::copy(0, 9, 0, 1), nullptr), RecordProblem::disk_outside);
  // The negative offset is reported although disk 9 is wrong too, so the order of the checks is
  // the same without disks.
  EXPECT_EQ(record_problem(Record::copy(-1, 9, 0, 1), nullptr), RecordProblem::negative_field);
}

// The build's steps stop on exactly the records the rules reject, with the rules' message.
TEST(RecordRules, AreWhatSizingAndAssemblyStopOn) {
  const DiskSet disks = sixteen_byte_disk();
  for (const RuleCase& row : rule_cases) {
    // Accepted rows must not reach the build: the RLE at int64_max - 1 would ask for an image of
    // 9223372036854775807 bytes.
    if (row.problem == RecordProblem::none) continue;
    const std::vector<Record> records = {row.record};
    // Sizing runs inside the lambda as well, so a failure is caught whether compute_image_size or
    // assemble_image raises it.
    const Failure failure =
        failure_of([&] { assemble_image(records, disks, compute_image_size(records), {}); });
    EXPECT_EQ(failure.status(), exit_status::bad_data) << row.name;
    EXPECT_EQ(failure.line(), 3u) << row.name;
    EXPECT_EQ(failure.message(), row.message) << row.name;
  }
}

TEST(RecordRules, DiskDigestNumbersOutside1To8) {
  const DiskSet disks = sixteen_byte_disk();
  // Comparing addresses shows that numbered_disk returns a reference into the set itself, with
  // disk 1 at index 0 and disk 8 at index 7.
  EXPECT_EQ(&numbered_disk(disks, 1, "DISK_SHA256", 4), &disks[0]);
  EXPECT_EQ(&numbered_disk(disks, 8, "DISK_SHA256", 4), &disks[7]);
  // disk_number_fault reports by its return value, empty for a number in range and the message
  // otherwise, whereas numbered_disk throws the same wording together with the line it was given.
  EXPECT_FALSE(disk_number_fault(8, "DISK_SHA256"));
  EXPECT_EQ(disk_number_fault(-3, "DISK_SHA256"), "DISK_SHA256: disk number -3 is outside 1 to 8");
  const Failure failure = failure_of([&] { numbered_disk(disks, 9, "DISK_SHA256", 4); });
  EXPECT_EQ(failure.status(), exit_status::bad_data);
  EXPECT_EQ(failure.line(), 4u);
  EXPECT_EQ(failure.message(), "DISK_SHA256: disk number 9 is outside 1 to 8");
}

TEST(FirstRejectedRecord, IsTheRecordAssemblyStopsOnWithItsIndex) {
  const DiskSet disks = sixteen_byte_disk();
  // Index 1 reads 0 + 16 = 16 bytes and just fits disk 1; index 2 reads 8 + 9 = 17 and is the
  // first to fail.
  const std::vector<Record> records = {
      Record::rle(0, 0xff, 8, 1), Record::copy(0, 1, 0, 16, 2), Record::copy(4, 1, 8, 9, 3),
      Record::copy(0, 9, 0, 1, 4),  // also rejected, but later
  };
  const std::optional<RejectedRecord> rejected = first_rejected_record(records, disks);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->index, 2u);
  EXPECT_EQ(rejected->fault.problem, RecordProblem::past_disk_end);
  EXPECT_EQ(rejected->fault.message,
            "COPY: source range runs past the end of disk 1: disk_off 8 + len 9 > disk size 16 "
            "bytes");
  const Failure failure =
      failure_of([&] { assemble_image(records, disks, compute_image_size(records), {}); });
  EXPECT_EQ(failure.line(), records[rejected->index].line);
  EXPECT_EQ(failure.message(), rejected->fault.message);
  // The two records before the rejected one pass on their own, and an empty list has nothing to
  // reject; both give an empty optional.
  EXPECT_FALSE(first_rejected_record(std::span(records).first(2), disks));
  EXPECT_FALSE(first_rejected_record({}, disks));
}

// Judged in chunks on threads, the first rejected record is still the first in the recipe,
// whichever chunk's thread finds one first.
TEST(FirstRejectedRecord, OnThreadsIsStillTheFirstInTheRecipe) {
  const DiskSet disks = sixteen_byte_disk();
  struct Row {
    std::vector<std::size_t> bad;  // the indexes of the rejected records
    std::optional<std::size_t> first;
  };
  // The expected index is the lowest one, not the first listed: in the last row 5 comes after
  // 70'000 and 70'001 and still wins. The other rows cover no rejection, two far apart, and the
  // very last record.
  const Row rows[] = {{{}, std::nullopt},
                      {{10}, 10},
                      {{150'000, 190'000}, 150'000},
                      {{299'999}, 299'999},
                      {{70'000, 70'001, 5}, 5}};
  for (const Row& row : rows) {
    std::vector<Record> records(300'000, Record::copy(0, 1, 0, 16));
    // 8 + 9 = 17 runs one byte past the 16-byte disk, while the filler records end exactly at 16
    // and pass.
    for (const std::size_t i : row.bad) records[i] = Record::copy(0, 1, 8, 9);
    for (const int threads : {1, 3, 8}) {
      const std::optional<RejectedRecord> rejected = first_rejected_record(records, disks, threads);
      EXPECT_EQ(rejected.has_value(), row.first.has_value()) << threads;
      // EXPECT_EQ does not end the test, so both optionals are checked again before they are
      // dereferenced.
      if (rejected && row.first) {
        EXPECT_EQ(rejected->index, *row.first) << threads;
      }
    }
  }
}

}  // namespace
}  // namespace vok
