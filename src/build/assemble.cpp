// Step 7, the assembly: each record applied in recipe order over byte spans, clipped to a
// window for the maker's read-back, with the trace line of a record; portable.

#include "build/assemble.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "build/record_rules.h"
#include "common/format.h"

namespace vok {
namespace {

// Offsets have at least six digits; lengths none to spare; the RLE byte exactly two.
void append_offset(std::string& out, std::int64_t v) { append_hex(out, std::uint64_t(v), 6); }
void append_length(std::string& out, std::int64_t v) { append_hex(out, std::uint64_t(v), 1); }

const ByteBuffer& source_disk(const Record& record, const DiskSet& disks) {
  // The dereference below relies on this check having turned away every disk number that find
  // cannot resolve.
  const RecordProblem problem = source_problem(record, &disks);
  if (problem != RecordProblem::none) throw_record_fault(record, problem, &disks);
  return *disks.find(record.d);
}

// Writes the part of `record` that falls inside [begin, end) of the image to `window`, which
// holds those bytes of the image. The disk is checked whether or not anything falls inside.
void apply_clipped(const Record& record, const DiskSet& disks, std::uint8_t* window,
                   std::int64_t begin, std::int64_t end) {
  const ByteBuffer* disk = nullptr;
  if (record.kind == RecordKind::COPY) disk = &source_disk(record, disks);
  // A record at 0x100 with length 0x80 and a window [0x140, 0x200) give from 0x140, to 0x180,
  // target at the window's start, len 0x40 and skip 0x40.
  const std::int64_t from = std::max(record.rom_off, begin);
  const std::int64_t to = std::min(record.rom_off + record.len, end);
  // Also stops zero-length records, and keeps a negative to - from from becoming a huge size_t.
  if (from >= to) return;
  std::uint8_t* target = window + (from - begin);
  const auto len = static_cast<std::size_t>(to - from);
  const std::int64_t skip = from - record.rom_off;
  switch (record.kind) {
    case RecordKind::COPY:
      std::memcpy(target, disk->data() + record.disk_off + skip, len);
      break;
    case RecordKind::LITERAL:
      std::memcpy(target, record.literal + skip, len);
      break;
    case RecordKind::RLE:
      // Every byte is the same, so skip plays no part here.
      std::memset(target, static_cast<int>(record.byte & 0xFF), len);
      break;
  }
}

}  // namespace

std::string trace_line(const Record& record) {
  std::string line;
  line.reserve(64);
  switch (record.kind) {
    case RecordKind::COPY:
      // The three labels are padded to eight characters, so the offsets line up in the trace.
      line += "COPY   @";
      append_offset(line, record.rom_off);
      line += " <= disk";
      line += std::to_string(record.d);
      line += '@';
      append_offset(line, record.disk_off);
      break;
    case RecordKind::LITERAL:
      line += "LITERAL@";
      append_offset(line, record.rom_off);
      break;
    case RecordKind::RLE:
      line += "RLE    @";
      append_offset(line, record.rom_off);
      line += " byte=";
      append_hex(line, static_cast<std::uint64_t>(record.byte & 0xFF), 2);
      break;
  }
  line += " len=";
  append_length(line, record.len);
  return line;
}

Image assemble_image(std::span<const Record> records, const DiskSet& disks, std::int64_t rom_size,
                     const AppliedRecord& applied) {
  assert(rom_size >= 0);
  return assemble_image(records, disks,
                        Image::zeroed(static_cast<std::size_t>(rom_size), "the image"), applied);
}

Image assemble_image(std::span<const Record> records, const DiskSet& disks, Image image,
                     const AppliedRecord& applied) {
  for (const Record& record : records) {
    assert(record.rom_off >= 0 && record.len >= 0 &&
           static_cast<std::uint64_t>(record.rom_off + record.len) <= image.size());
    const auto size = static_cast<std::int64_t>(image.size());
    apply_clipped(record, disks, image.data(), 0, size);
    if (applied) applied(record);
  }
  return image;
}

void apply_to_window(std::span<const Record> records, const DiskSet& disks, std::int64_t begin,
                     std::span<std::uint8_t> window) {
  assert(begin >= 0);
  // A record may end past this point and is then clipped, so the assert below sets no upper bound.
  const std::int64_t end = begin + static_cast<std::int64_t>(window.size());
  for (const Record& record : records) {
    assert(record.rom_off >= 0 && record.len >= 0);
    apply_clipped(record, disks, window.data(), begin, end);
  }
}

void apply_to_window(const Record& record, const DiskSet& disks, std::int64_t begin,
                     std::span<std::uint8_t> window) {
  assert(begin >= 0 && record.rom_off >= 0 && record.len >= 0);
  apply_clipped(record, disks, window.data(), begin,
                begin + static_cast<std::int64_t>(window.size()));
}

}  // namespace vok
