// Recipes as lines of text for tests to compare: each record with exactly the fields of its
// kind, and a whole recipe's digests and records in order.

#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "recipe/recipe.h"

namespace vok::testing_support {

// `bytes` as lowercase hex digits, two a byte.
inline std::string hex_of(std::span<const std::uint8_t> bytes) {
  std::string hex;
  for (const std::uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// One record as a line of text, with exactly the fields of its kind.
inline std::string describe(const Record& record) {
  const std::string rom_off = " rom_off=" + std::to_string(record.rom_off);
  switch (record.kind) {
    case RecordKind::COPY:
      return "COPY" + rom_off + " d=" + std::to_string(record.d) +
             " disk_off=" + std::to_string(record.disk_off) + " len=" + std::to_string(record.len);
    case RecordKind::LITERAL:
      return "LITERAL" + rom_off + " data=" + hex_of(record.data());
    case RecordKind::RLE:
      return "RLE" + rom_off + " byte=" + std::to_string(record.byte) +
             " len=" + std::to_string(record.len);
  }
  return "?";
}

// A whole recipe as lines: the image digest, the disk digests in order, then the records.
inline std::vector<std::string> describe(const Recipe& recipe) {
  std::vector<std::string> lines;
  lines.push_back("rom " + recipe.expected_rom.value_or("(none)"));
  for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
    lines.push_back("disk " + std::to_string(disk) + " " + digest);
  }
  for (const Record& record : recipe.records) lines.push_back(describe(record));
  return lines;
}

}  // namespace vok::testing_support
