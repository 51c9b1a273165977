// The one home of the rules that reject a record, asked by sizing, assembly, the image made
// ahead and `vok check` alike.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/images.h"
#include "recipe/recipe.h"

namespace vok {

// The build's rules for a record, in one place: what stops the sizing of the image, what stops
// its assembly, and the message and status each ends the run with. apply-vok's steps, the
// populate-ahead and `vok check` all ask here, so that they agree by construction.

// What is wrong with a record, if anything, in the order the build finds it.
enum class RecordProblem {
  none,
  negative_field,    // sizing: a negative rom_off, disk_off or len
  end_past_largest,  // sizing: rom_off + len past the largest 64-bit size
  disk_outside,      // assembly: a COPY from a disk number outside 1 to 8
  past_disk_end,     // assembly: a COPY whose source range runs past its disk's end
};

// A problem as the build reports it: the status the run ends with and the message, without
// the recipe line that the caller puts in front (e.g. "COPY: disk number 9 is outside 1 to 8").
struct RecordFault {
  RecordProblem problem = RecordProblem::none;
  int status = 0;
  std::string message;
};

// What stops compute_image_size on `record`: a negative field, or an end past 2^63-1.
RecordProblem size_problem(const Record& record);

// What stops assemble_image on `record`, which sizing accepted: for a COPY, a disk number
// outside 1 to 8 or, unless it copies nothing, a source range not wholly inside its disk.
// With `disks` nullptr (no disks at hand), only the disk number is judged.
// REQUIRES: no negative field (sizing has judged the record).
RecordProblem source_problem(const Record& record, const DiskSet* disks);

// What, if anything, is wrong with `record` against `disks`: size_problem, then
// source_problem. With `disks` nullptr, source ranges are not judged.
RecordProblem record_problem(const Record& record, const DiskSet* disks);

// The status and message for `problem` found on `record`. `disks` gives the disk size that a
// past_disk_end message quotes. REQUIRES: problem != none, and found with these `disks`.
RecordFault record_fault(const Record& record, RecordProblem problem, const DiskSet* disks);

// record_problem with its status and message, or nullopt when the record can be applied.
std::optional<RecordFault> record_fault(const Record& record, const DiskSet* disks);

// Throws Failure(status, record.line, message) for `problem`. REQUIRES: problem != none.
[[noreturn]] void throw_record_fault(const Record& record, RecordProblem problem,
                                     const DiskSet* disks);

// The message for a disk number that names no disk, "<named_by>: disk number <number> is
// outside 1 to 8", or nullopt for 1 to 8; `named_by` is the line's keyword ("COPY",
// "DISK_SHA256"). The status is bad_data.
std::optional<std::string> disk_number_fault(std::int64_t number, std::string_view named_by);

// Disk `number` as recipe line `line` names it. Throws Failure (bad_data) about that line with
// disk_number_fault's message when no disk has that number.
const ByteBuffer& numbered_disk(const DiskSet& disks, std::int64_t number,
                                std::string_view named_by, std::uint64_t line);

// The first record that assemble_image would stop on, with its failure, found without making
// the image: the record's index in `records` and what is wrong with it. Records are judged
// whole (sizing's rules too), so for records that compute_image_size accepted this is the
// record assembly would throw on after applying those before it.
struct RejectedRecord {
  std::size_t index = 0;
  RecordFault fault;
};
// Judged a chunk of records a thread on up to `threads` threads: the same record.
std::optional<RejectedRecord> first_rejected_record(std::span<const Record> records,
                                                    const DiskSet& disks, int threads = 1);

}  // namespace vok
