// The rules that reject a record and their messages and statuses: negative fields, ends past
// 2^63-1, COPY disks outside 1 to 8 or ranges past a disk's end.

#include "build/record_rules.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>
#include <vector>

#include "build/record_chunks.h"
#include "common/failure.h"
#include "common/parallel.h"

namespace vok {
namespace {

// Serves as the highest end, rom_off + len, that size_problem lets a record have.
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

// Names only the first negative field, tried in the order rom_off, disk_off, len: with disk_off -5
// and len -1 the message is about disk_off (-5).
std::string negative_field_message(const Record& record) {
  const std::pair<const char*, std::int64_t> fields[] = {
      {"rom_off", record.rom_off}, {"disk_off", record.disk_off}, {"len", record.len}};
  for (const auto& [name, value] : fields) {
    if (value >= 0) continue;
    return std::string(kind_name(record.kind)) + ": negative '" + name + "' (" +
           std::to_string(value) + "); offsets and lengths must be 0 or more";
  }
  // Reached only when no field is negative. The list above must cover the same fields that
  // size_problem tests, or a negative_field problem could end here without a message.
  assert(false);
  return {};
}

std::string end_past_largest_message(const Record& record) {
  const bool literal = record.kind == RecordKind::LITERAL;
  return std::string(kind_name(record.kind)) + ": the record's end (rom_off " +
         std::to_string(record.rom_off) + (literal ? " + data of " : " + len ") +
         std::to_string(record.len) + (literal ? " bytes" : "") +
         ") is past the largest image size, 9223372036854775807 bytes";
}

std::string past_disk_end_message(const Record& record, const DiskSet& disks) {
  // The result of find is dereferenced unchecked: source_problem gives past_disk_end only after
  // the disk number has passed its range test.
  const auto disk_size = static_cast<std::uint64_t>(disks.find(record.d)->size());
  return "COPY: source range runs past the end of disk " + std::to_string(record.d) +
         ": disk_off " + std::to_string(static_cast<std::uint64_t>(record.disk_off)) + " + len " +
         std::to_string(static_cast<std::uint64_t>(record.len)) + " > disk size " +
         std::to_string(disk_size) + " bytes";
}

}  // namespace

RecordProblem size_problem(const Record& record) {
  // Must come before the end check: with a negative rom_off, the subtraction below would overflow.
  if (record.rom_off < 0 || record.disk_off < 0 || record.len < 0) {
    return RecordProblem::negative_field;
  }
  // Compares by subtraction because rom_off + len could overflow a signed 64-bit value. With
  // rom_off 10 below the largest, len 10 is accepted and len 11 is rejected.
  if (record.len > largest - record.rom_off) return RecordProblem::end_past_largest;
  return RecordProblem::none;
}

RecordProblem source_problem(const Record& record, const DiskSet* disks) {
  if (record.kind != RecordKind::COPY) return RecordProblem::none;
  // Judged before the early return below, so a COPY of 0 bytes from disk 9 is still rejected.
  if (record.d < 1 || record.d > disk_count) return RecordProblem::disk_outside;
  if (disks == nullptr || record.len == 0) return RecordProblem::none;
  const auto disk_size = static_cast<std::uint64_t>(disks->find(record.d)->size());
  const auto disk_off = static_cast<std::uint64_t>(record.disk_off);
  const auto len = static_cast<std::uint64_t>(record.len);
  // The first test keeps the unsigned subtraction from wrapping to a huge value when disk_off is
  // past the end. On a disk of 100 bytes, disk_off 90 with len 10 passes, len 11 fails, and
  // disk_off 101 fails whatever its len.
  if (disk_off > disk_size || len > disk_size - disk_off) return RecordProblem::past_disk_end;
  return RecordProblem::none;
}

RecordProblem record_problem(const Record& record, const DiskSet* disks) {
  const RecordProblem problem = size_problem(record);
  // Source rules run only after the size rules pass, since they cast disk_off and len to unsigned.
  return problem != RecordProblem::none ? problem : source_problem(record, disks);
}

RecordFault record_fault(const Record& record, RecordProblem problem, const DiskSet* disks) {
  RecordFault fault{problem, exit_status::bad_data, {}};
  switch (problem) {
    case RecordProblem::none:
      assert(false);
      break;
    case RecordProblem::negative_field:
      fault.message = negative_field_message(record);
      break;
    case RecordProblem::end_past_largest:
      fault.message = end_past_largest_message(record);
      break;
    case RecordProblem::disk_outside:
      // The dereference relies on disk_number_fault using the same range as source_problem; change
      // the two together.
      fault.message = *disk_number_fault(record.d, "COPY");
      break;
    case RecordProblem::past_disk_end:
      assert(disks != nullptr);
      fault.message = past_disk_end_message(record, *disks);
      break;
  }
  return fault;
}

std::optional<RecordFault> record_fault(const Record& record, const DiskSet* disks) {
  const RecordProblem problem = record_problem(record, disks);
  if (problem == RecordProblem::none) return std::nullopt;
  return record_fault(record, problem, disks);
}

void throw_record_fault(const Record& record, RecordProblem problem, const DiskSet* disks) {
  RecordFault fault = record_fault(record, problem, disks);
  throw Failure(fault.status, record.line, std::move(fault.message));
}

std::optional<std::string> disk_number_fault(std::int64_t number, std::string_view named_by) {
  if (number >= 1 && number <= disk_count) return std::nullopt;
  return std::string(named_by) + ": disk number " + std::to_string(number) + " is outside 1 to 8";
}

const ByteBuffer& numbered_disk(const DiskSet& disks, std::int64_t number,
                                std::string_view named_by, std::uint64_t line) {
  // Checked before find, so that the dereference below is reached only with a number from 1 to
  // disk_count.
  if (std::optional<std::string> fault = disk_number_fault(number, named_by)) {
    throw Failure(exit_status::bad_data, line, std::move(*fault));
  }
  return *disks.find(number);
}

std::optional<RejectedRecord> first_rejected_record(std::span<const Record> records,
                                                    const DiskSet& disks, int threads) {
  // Each chunk's first rejected record, if any; the first chunk's that has one is it.
  const RecordChunks chunks(records.size(), threads);
  // An entry equal to records.size() means that the chunk has no rejected record. Each task writes
  // only its own entry, so no lock is needed.
  std::vector<std::size_t> first(chunks.size(), records.size());
  parallel_for(chunks.size(), threads, [&](std::size_t c) {
    for (std::size_t index = chunks.begin(c); index < chunks.end(c); ++index) {
      if (record_problem(records[index], &disks) != RecordProblem::none) {
        first[c] = index;
        // Ends this chunk only; the others go on, since an earlier one may still find an earlier
        // record.
        return;
      }
    }
  });
  // For 30 records in three chunks, entries 30, 14 and 21 give record 14.
  for (const std::size_t index : first) {
    if (index == records.size()) continue;
    // The tasks keep only an index, so the problem is judged again here and a message is built for
    // this one record alone.
    return RejectedRecord{
        index, record_fault(records[index], record_problem(records[index], &disks), &disks)};
  }
  return std::nullopt;
}

}  // namespace vok
