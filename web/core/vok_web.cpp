// The page's view of the tool's core: a C interface over the recipe reader, the record rules,
// the assembly and SHA-256, compiled into WebAssembly with them (scripts/build-web.sh).
//
// The page never holds a disk or the image whole. It reads the recipe into this module
// (vw_parse), gives it the sizes of the files it took as disks (vw_check_records, which judges
// every record by the build's rules against those sizes), and then rebuilds the image one
// stretch at a time: vw_plan_stretch says which byte ranges of which disks the records
// touching the stretch read, the page puts those bytes where it is told, and
// vw_assemble_stretch applies the records to the stretch in recipe order through the build's
// own apply_to_window, so that overlapping records come out as the programs make them.
//
// Offsets and sizes cross as doubles (exact to 2^53). One recipe at a time; strings returned
// stay valid until the next call that returns a string.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"
#include "build/record_rules.h"
#include "build/sha256.h"
#include "common/failure.h"
#include "common/images.h"
#include "recipe/reader.h"

namespace {

using vok::Record;
using vok::RecordKind;

// Ranges of one disk closer than this are read as one: fewer reads of the file, a few bytes
// more in memory.
constexpr std::int64_t merge_gap = std::int64_t{64} << 10;

// One byte range of a disk that a stretch needs, and where in that disk's slice buffer the
// page puts it.
struct DiskRange {
  int disk = 0;
  std::int64_t disk_start = 0;
  std::int64_t length = 0;
  std::int64_t slice_offset = 0;
};

struct Session {
  std::optional<vok::Recipe> recipe;
  std::string source;
  std::string text;  // the last string handed to the page
  int status = 0;
  // Disk sizes only: the record rules ask a disk for nothing but its size.
  vok::DiskSet sized;
  // The stretch being rebuilt: its records clipped to it, COPYs reading from `slices`.
  std::int64_t stretch_start = 0;
  std::int64_t stretch_length = 0;
  std::vector<Record> clipped;
  std::vector<DiskRange> ranges;
  std::vector<double> range_table;  // disk, disk start, length, address: four per range
  vok::DiskSet slices;
  vok::ByteBuffer window;
};

Session& session() {
  static Session* const s = new Session;
  return *s;
}

// "<source>:<line>: error: <what>" for a failure about a recipe line, as vok prints it;
// the message alone otherwise.
std::string compiler_form(const vok::Failure& failure) {
  const std::string& message = failure.message();
  const std::size_t site = failure.site_size();
  if (site == 0 || message.compare(site, 2, ": ") != 0) return message;
  return message.substr(0, site) + ": error: " + message.substr(site + 2);
}

int fail(const vok::Failure& failure) {
  Session& s = session();
  s.status = failure.status();
  s.text = compiler_form(vok::in_recipe(failure, s.source));
  return s.status;
}

const char* hand_out(std::string text) {
  session().text = std::move(text);
  return session().text.c_str();
}

// Room for `size` bytes in `buffer`, content not kept.
void make_room(vok::ByteBuffer& buffer, std::size_t size, const char* what) {
  if (buffer.capacity() < size) {
    buffer = vok::ByteBuffer();
    buffer = vok::ByteBuffer::zeroed(size, what);
  }
  buffer.set_size(size);
}

// The part of `record` inside [begin, end) as a record of its own, a COPY reading from
// `slice_offset` of its disk's slice buffer. REQUIRES: the record touches [begin, end).
Record clip(const Record& record, std::int64_t begin, std::int64_t end, std::int64_t slice_offset) {
  const std::int64_t from = std::max(record.rom_off, begin);
  const std::int64_t to = std::min(record.rom_off + record.len, end);
  const std::int64_t skip = from - record.rom_off;
  switch (record.kind) {
    case RecordKind::COPY:
      return Record::copy(from, record.d, slice_offset, to - from, record.line);
    case RecordKind::LITERAL:
      return Record::literal_of(
          from, record.data().subspan(std::size_t(skip), std::size_t(to - from)), record.line);
    case RecordKind::RLE:
      return Record::rle(from, record.byte, to - from, record.line);
  }
  return record;
}

bool touches(const Record& record, std::int64_t begin, std::int64_t end) {
  return record.len > 0 && record.rom_off < end && record.rom_off + record.len > begin;
}

// The merged ranges of each disk that the COPYs touching [begin, end) read, each with its
// place in its disk's slice buffer; returns the bytes each disk's buffer needs.
std::vector<std::int64_t> plan_ranges(Session& s, std::int64_t begin, std::int64_t end) {
  std::vector<DiskRange> wanted;
  for (const Record& record : s.recipe->records) {
    if (record.kind != RecordKind::COPY || !touches(record, begin, end)) continue;
    const std::int64_t from = std::max(record.rom_off, begin);
    const std::int64_t to = std::min(record.rom_off + record.len, end);
    wanted.push_back({int(record.d), record.disk_off + (from - record.rom_off), to - from, 0});
  }
  std::sort(wanted.begin(), wanted.end(), [](const DiskRange& a, const DiskRange& b) {
    return a.disk != b.disk ? a.disk < b.disk : a.disk_start < b.disk_start;
  });
  s.ranges.clear();
  std::vector<std::int64_t> totals(vok::disk_count, 0);
  for (const DiskRange& range : wanted) {
    if (!s.ranges.empty()) {
      DiskRange& last = s.ranges.back();
      if (last.disk == range.disk &&
          range.disk_start <= last.disk_start + last.length + merge_gap) {
        const std::int64_t grown =
            std::max(last.disk_start + last.length, range.disk_start + range.length);
        totals[std::size_t(range.disk - 1)] += grown - (last.disk_start + last.length);
        last.length = grown - last.disk_start;
        continue;
      }
    }
    std::int64_t& total = totals[std::size_t(range.disk - 1)];
    s.ranges.push_back({range.disk, range.disk_start, range.length, total});
    total += range.length;
  }
  return totals;
}

// Where in its disk's slice buffer the bytes of disk `disk` from `disk_start` on are.
std::int64_t slice_offset_of(const Session& s, int disk, std::int64_t disk_start) {
  auto it = std::upper_bound(s.ranges.begin(), s.ranges.end(), std::pair(disk, disk_start),
                             [](const std::pair<int, std::int64_t>& key, const DiskRange& range) {
                               return key.first != range.disk ? key.first < range.disk
                                                              : key.second < range.disk_start;
                             });
  --it;  // the range that starts at or before disk_start on that disk
  return it->slice_offset + (disk_start - it->disk_start);
}

}  // namespace

extern "C" {

// Reads recipe text (`size` bytes at `text`) named `source` in messages. Returns 0, or the
// failure's status with the message in vw_message().
EMSCRIPTEN_KEEPALIVE int vw_parse(const char* text, std::size_t size, const char* source) {
  Session& s = session();
  s.recipe.reset();
  s.source = source;
  s.status = 0;
  try {
    s.recipe = vok::parse_vok_text(std::string_view(text, size), s.source);
    return 0;
  } catch (const vok::Failure& failure) {
    return fail(failure);
  }
}

EMSCRIPTEN_KEEPALIVE const char* vw_message() { return session().text.c_str(); }

EMSCRIPTEN_KEEPALIVE int vw_record_count() { return int(session().recipe->records.size()); }

// The image's size by the build's sizing rules, or -1 with the failure in vw_message().
EMSCRIPTEN_KEEPALIVE double vw_image_size() {
  try {
    return double(vok::compute_image_size(session().recipe->records));
  } catch (const vok::Failure& failure) {
    fail(failure);
    return -1;
  }
}

// The image digest the recipe expects, or "" when it gives none.
EMSCRIPTEN_KEEPALIVE const char* vw_expected_rom() {
  const auto& expected = session().recipe->expected_rom;
  return hand_out(expected ? *expected : std::string());
}

// The digest the recipe lists for disk `disk`, or "".
EMSCRIPTEN_KEEPALIVE const char* vw_disk_digest(int disk) {
  const std::string* digest = session().recipe->expected_disks.find(disk);
  return hand_out(digest != nullptr ? *digest : std::string());
}

// The least size disk `disk` can have for the records to read it: the largest end of a
// COPY from it that copies something; -1 when no record reads it.
EMSCRIPTEN_KEEPALIVE double vw_disk_least_size(int disk) {
  std::int64_t least = -1;
  for (const Record& record : session().recipe->records) {
    if (record.kind != RecordKind::COPY || record.d != disk || record.len == 0) continue;
    if (record.disk_off < 0 || record.len < 0) continue;  // sizing rejects it
    least = std::max(least, record.disk_off + record.len);
  }
  return double(least);
}

// Judges every record by the build's rules against disks of the eight `sizes` (disk 1
// first). Returns 0, or the status of the first record the build would stop on, with its
// message in vw_message().
EMSCRIPTEN_KEEPALIVE int vw_check_records(const double* sizes) {
  Session& s = session();
  for (int i = 0; i < vok::disk_count; ++i) {
    const auto size = std::size_t(std::max(0.0, sizes[i]));
    s.sized[std::size_t(i)] = vok::ByteBuffer::adopt(vok::MappedMemory{nullptr, size}, size);
  }
  const auto rejected = vok::first_rejected_record(s.recipe->records, s.sized);
  if (!rejected) return 0;
  const Record& record = s.recipe->records[rejected->index];
  return fail(vok::Failure(rejected->fault.status, record.line, rejected->fault.message));
}

// Plans the stretch [start, start + length) of the image: returns how many disk ranges it
// needs; vw_range_table() lists them. -1 when the slice buffers cannot be had.
EMSCRIPTEN_KEEPALIVE int vw_plan_stretch(double start, double length) {
  Session& s = session();
  s.stretch_start = std::int64_t(start);
  s.stretch_length = std::int64_t(length);
  const std::int64_t end = s.stretch_start + s.stretch_length;
  try {
    const std::vector<std::int64_t> totals = plan_ranges(s, s.stretch_start, end);
    for (int i = 0; i < vok::disk_count; ++i) {
      make_room(s.slices[std::size_t(i)], std::size_t(totals[std::size_t(i)]), "a disk slice");
    }
    s.clipped.clear();
    for (const Record& record : s.recipe->records) {
      if (!touches(record, s.stretch_start, end)) continue;
      std::int64_t slice_offset = 0;
      if (record.kind == RecordKind::COPY) {
        const std::int64_t skip = std::max(record.rom_off, s.stretch_start) - record.rom_off;
        slice_offset = slice_offset_of(s, int(record.d), record.disk_off + skip);
      }
      s.clipped.push_back(clip(record, s.stretch_start, end, slice_offset));
    }
  } catch (const vok::Failure& failure) {
    fail(failure);
    return -1;
  }
  s.range_table.clear();
  for (const DiskRange& range : s.ranges) {
    const std::uint8_t* at = s.slices[std::size_t(range.disk - 1)].data() + range.slice_offset;
    s.range_table.insert(s.range_table.end(), {double(range.disk), double(range.disk_start),
                                               double(range.length), double(std::uintptr_t(at))});
  }
  return int(s.ranges.size());
}

EMSCRIPTEN_KEEPALIVE const double* vw_range_table() { return session().range_table.data(); }

// Builds the planned stretch, once the page has put each range's bytes in place. Returns
// the address of its bytes, or 0 with the failure in vw_message().
EMSCRIPTEN_KEEPALIVE std::uint8_t* vw_assemble_stretch() {
  Session& s = session();
  try {
    make_room(s.window, std::size_t(s.stretch_length), "the image's stretch");
    std::memset(s.window.data(), 0, s.window.size());
    vok::apply_to_window(s.clipped, s.slices, s.stretch_start, s.window.bytes());
    return s.window.data();
  } catch (const vok::Failure& failure) {
    fail(failure);
    return nullptr;
  }
}

// Lets the slice buffers and the stretch go back to the module's heap.
EMSCRIPTEN_KEEPALIVE void vw_release_stretch() {
  Session& s = session();
  for (vok::ByteBuffer& slice : s.slices) slice = vok::ByteBuffer();
  s.window = vok::ByteBuffer();
  s.clipped = {};
  s.ranges = {};
}

EMSCRIPTEN_KEEPALIVE vok::Sha256* vw_sha256_start() { return new vok::Sha256; }

EMSCRIPTEN_KEEPALIVE void vw_sha256_update(vok::Sha256* hash, const std::uint8_t* bytes,
                                           std::size_t size) {
  hash->update({bytes, size});
}

// The digest as 64 hex digits; ends and frees the hash.
EMSCRIPTEN_KEEPALIVE const char* vw_sha256_finish(vok::Sha256* hash) {
  std::string digest = hash->hex_digest();
  delete hash;
  return hand_out(std::move(digest));
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* vw_allocate(std::size_t size) {
  return static_cast<std::uint8_t*>(std::malloc(size));
}

EMSCRIPTEN_KEEPALIVE void vw_free(void* bytes) { std::free(bytes); }

}  // extern "C"
