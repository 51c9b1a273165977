// Fuzz target: the recipe reader, then sizing and assembly against eight small disks held
// in memory. The outcome of each step is checked against a byte-by-byte model of the build:
// which records make sizing or assembly fail, the size, and every byte of the image, whole
// and as built a stretch at a time (stretch length and threads taken from the input). Images
// above 1 MiB are sized but not assembled, so that the target tests logic, not the
// machine's memory.

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"
#include "build/stretches.h"
#include "common/byte_buffer.h"
#include "common/images.h"
#include "fuzz_check.h"
#include "recipe/reader.h"

namespace vok::fuzz {
namespace {

constexpr std::int64_t max_image_size = std::int64_t{1} << 20;

// Disk n has disk_sizes[n - 1] bytes, disk 1 none; no two disks hold the same bytes.
constexpr std::array<std::size_t, disk_count> disk_sizes = {0, 1, 2, 3, 16, 255, 256, 1000};

// The disks live in page-sized mappings that ASan does not guard; their tails past each
// disk's end are poisoned so that a read there is reported.
DiskSet make_disks() {
  DiskSet disks;
  for (std::size_t n = 0; n < disk_count; ++n) {
    std::vector<std::uint8_t> bytes(disk_sizes[n]);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 7 + n * 31 + 1);
    }
    disks[n] = ByteBuffer::copy_of(bytes);
    const ByteBuffer& disk = disks[n];
    if (disk.capacity() > disk.size()) {
      ASAN_POISON_MEMORY_REGION(disk.data() + disk.size(), disk.capacity() - disk.size());
    }
  }
  return disks;
}

const DiskSet& disks() {
  static const DiskSet set = make_disks();
  return set;
}

// The image size by the rule: the largest record end; nullopt where sizing must fail (a
// negative field, or an end past the largest 64-bit value).
std::optional<std::int64_t> model_size(std::span<const Record> records) {
  std::uint64_t size = 0;
  for (const Record& record : records) {
    if (record.rom_off < 0 || record.disk_off < 0 || record.len < 0) return std::nullopt;
    const std::uint64_t end =
        static_cast<std::uint64_t>(record.rom_off) + static_cast<std::uint64_t>(record.len);
    if (end > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    size = std::max(size, end);
  }
  return static_cast<std::int64_t>(size);
}

// Whether a COPY must fail: a disk number outside 1 to 8, or a source range of one byte or
// more that is not wholly inside its disk.
bool copy_fails(const Record& record) {
  if (record.d < 1 || record.d > disk_count) return true;
  const auto disk_size =
      static_cast<std::int64_t>(disk_sizes[static_cast<std::size_t>(record.d - 1)]);
  return record.len > 0 &&
         (record.disk_off > disk_size || record.len > disk_size - record.disk_off);
}

// The image by the rule: each record's bytes in turn over zeros; nullopt where assembly must
// fail.
std::optional<std::vector<std::uint8_t>> model_image(std::span<const Record> records,
                                                     std::int64_t rom_size) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(rom_size), 0);
  for (const Record& record : records) {
    if (record.kind == RecordKind::COPY && copy_fails(record)) return std::nullopt;
    if (record.len == 0) continue;
    const auto target = image.begin() + record.rom_off;
    switch (record.kind) {
      case RecordKind::COPY: {
        const ByteBuffer& disk = disks()[static_cast<std::size_t>(record.d - 1)];
        std::copy_n(disk.bytes().begin() + record.disk_off, record.len, target);
        break;
      }
      case RecordKind::LITERAL:
        std::copy_n(record.data().begin(), record.len, target);
        break;
      case RecordKind::RLE:
        std::fill_n(target, record.len, static_cast<std::uint8_t>(record.byte & 0xFF));
        break;
    }
  }
  return image;
}

// The image as build_in_stretches hands it over, in stretches of `stretch` bytes on `threads`
// threads.
std::vector<std::uint8_t> in_stretches(std::span<const Record> records, std::int64_t rom_size,
                                       std::size_t stretch, int threads) {
  std::vector<std::uint8_t> image;
  const StretchLane lanes[] = {[&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    check(offset == image.size(), "the stretches come in order");
    image.insert(image.end(), bytes.begin(), bytes.end());
  }};
  build_in_stretches(records, disks(), static_cast<std::uint64_t>(rom_size), lanes,
                     {.threads = threads, .stretch_size = stretch});
  return image;
}

void check_assembly(std::span<const Record> records, std::int64_t rom_size, std::size_t stretch,
                    int threads) {
  const std::optional<std::vector<std::uint8_t>> expected = model_image(records, rom_size);
  try {
    const Image image = assemble_image(records, disks(), rom_size, {});
    check(expected.has_value(), "assembly succeeds only where every COPY is inside its disk");
    check(image.size() == static_cast<std::size_t>(rom_size), "the image has rom_size bytes");
    check(std::ranges::equal(image.bytes(), *expected), "the image holds the records' bytes");
    const std::span<const std::uint8_t> beyond(image.data() + image.size(),
                                               image.capacity() - image.size());
    check(std::ranges::all_of(beyond, [](std::uint8_t b) { return b == 0; }),
          "nothing is written past the image's end");
    if (rom_size > 0) {
      check(in_stretches(records, rom_size, stretch, threads) == *expected,
            "the image built a stretch at a time holds the same bytes");
    }
  } catch (const Failure& failure) {
    check_recipe_failure(failure);
    check(!expected.has_value(), "assembly fails only for a COPY outside its disk");
  }
}

void check_build(std::string_view bytes) {
  Recipe recipe;
  try {
    recipe = parse_vok_text(bytes, source);
  } catch (const Failure& failure) {
    check_recipe_failure(failure);
    return;
  }
  const std::optional<std::int64_t> expected_size = model_size(recipe.records);
  std::int64_t rom_size = 0;
  try {
    rom_size = compute_image_size(recipe.records);
  } catch (const Failure& failure) {
    check_recipe_failure(failure);
    check(!expected_size.has_value(), "sizing fails only for a negative field or an overflow");
    return;
  }
  check(expected_size == rom_size, "the size is the largest record end");
  // The stretch length and the threads from the input's own bytes, so that they vary.
  std::size_t seed = bytes.size();
  for (const char c : bytes.substr(0, 64)) seed = seed * 31 + static_cast<unsigned char>(c);
  const std::size_t stretch = 1 + seed % 4099;
  const int threads = 1 + static_cast<int>((seed >> 16) % 4);
  if (rom_size <= max_image_size) check_assembly(recipe.records, rom_size, stretch, threads);
}

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vok::fuzz::check_build(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
