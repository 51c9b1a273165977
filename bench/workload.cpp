// The benchmarks' deterministic workloads from a splitmix64 stream: recipe text whose records
// tile the image, COPY, LITERAL and RLE mixed, and disk images.

#include "workload.h"

#include <algorithm>
#include <cstdio>

namespace vok::bench {
namespace {

// splitmix64: small, fast and the same everywhere.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    // The step is odd, so the state runs through all 2^64 values before it repeats; the lines
    // below only scramble a copy of it.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A zero bound returns 0 without a draw, so the stream does not advance.
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
};

void append_hex(std::string& out, std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  out += buffer;
}

}  // namespace

std::string make_recipe_text(std::uint64_t records, std::uint64_t rom_size, std::uint64_t disk_size,
                             std::uint64_t seed) {
  Random random{seed};
  std::string text = "VOKv1\n# generated workload\n";
  text.reserve(records * 56);
  // Records tile the image in order, so that every byte is written once.
  const std::uint64_t stride = std::max<std::uint64_t>(1, rom_size / records);
  for (std::uint64_t i = 0; i < records; ++i) {
    const std::uint64_t rom_off = i * stride;
    // The last record takes what the division left over: 4 MiB in 2,000 records gives a stride of
    // 2,097 and a last record of 2,401 bytes.
    const std::uint64_t len = i + 1 == records ? rom_size - rom_off : stride;
    const std::uint64_t kind = random.below(10);
    // Anything longer than 64 bytes becomes a COPY whatever was drawn, which keeps LITERAL lines
    // to 128 hex digits at most.
    if (kind < 6 || len > 64) {
      const std::uint64_t disk = 1 + random.below(8);
      // The + 1 lets a source range end exactly at the disk's end. The min keeps the unsigned
      // subtraction from wrapping when len exceeds the disk; the offset is then 0.
      const std::uint64_t disk_off = random.below(disk_size - std::min(disk_size, len) + 1);
      text += "COPY rom_off=";
      append_hex(text, rom_off);
      text += " d=" + std::to_string(disk) + " disk_off=";
      append_hex(text, disk_off);
      text += " len=";
      append_hex(text, len);
    } else if (kind < 8) {
      text += "RLE rom_off=";
      append_hex(text, rom_off);
      text += " byte=";
      append_hex(text, random.below(256));
      text += " len=";
      append_hex(text, len);
    } else {
      text += "LITERAL rom_off=";
      append_hex(text, rom_off);
      text += " data=";
      for (std::uint64_t b = 0; b < len; ++b) {
        text += "0123456789abcdef"[random.below(16)];
        text += "0123456789abcdef"[random.below(16)];
      }
    }
    text += '\n';
  }
  return text;
}

std::vector<std::uint8_t> make_disk(std::uint64_t size, std::uint64_t seed) {
  Random random{seed};
  std::vector<std::uint8_t> disk(size);
  // Shifting the bytes out, lowest first, gives the same disk on hosts of either byte order.
  for (std::uint64_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random.next();
    for (int b = 0; b < 8; ++b)
      disk[i + static_cast<std::uint64_t>(b)] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  // The tail takes one draw a byte: for a size of 13, bytes 8 to 12.
  for (std::uint64_t i = size - size % 8; i < size; ++i)
    disk[i] = static_cast<std::uint8_t>(random.next());
  return disk;
}

}  // namespace vok::bench
