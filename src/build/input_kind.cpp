#include "build/input_kind.h"

#include <algorithm>
#include <array>

namespace vok {
namespace {

struct Magic {
  std::string_view name;
  std::array<std::uint8_t, 6> bytes;
  std::size_t size;
};

constexpr Magic magics[] = {
    {"xz", {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}, 6},
    {"zstd", {0x28, 0xB5, 0x2F, 0xFD}, 4},
    {"gzip", {0x1F, 0x8B}, 2},
};

constexpr std::size_t binary_sniff_size = 4096;

}  // namespace

std::string_view compression_of(std::span<const std::uint8_t> bytes) {
  for (const Magic& magic : magics) {
    if (bytes.size() >= magic.size &&
        std::equal(magic.bytes.begin(), magic.bytes.begin() + magic.size, bytes.begin())) {
      return magic.name;
    }
  }
  return {};
}

bool holds_binary_data(std::string_view text) {
  return text.substr(0, binary_sniff_size).find('\0') != std::string_view::npos;
}

bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

DiskMismatch explain_disk_mismatch(const Recipe& recipe, int disk, std::string_view actual,
                                   std::span<const std::uint8_t> bytes) {
  DiskMismatch mismatch;
  if (const std::int64_t other = recipe.expected_disks.disk_listed_with(actual, disk); other != 0) {
    mismatch.kind = WrongDisk::other_disk;
    mismatch.listed_as = other;
  } else if (recipe.expected_rom && *recipe.expected_rom == actual) {
    mismatch.kind = WrongDisk::image;
  } else if (const std::string_view compression = compression_of(bytes); !compression.empty()) {
    mismatch.kind = WrongDisk::compressed;
    mismatch.compression = compression;
  }
  return mismatch;
}

std::string mismatch_reason(const DiskMismatch& mismatch) {
  switch (mismatch.kind) {
    case WrongDisk::other_disk:
      return "this is the disk listed as disk " + std::to_string(mismatch.listed_as);
    case WrongDisk::image:
      return "this is the image, not a disk";
    case WrongDisk::compressed:
      return "this is " + std::string(mismatch.compression == "xz" ? "an " : "a ") +
             std::string(mismatch.compression) + "-compressed file, not a disk image";
    case WrongDisk::unknown:
      break;
  }
  return {};
}

std::string_view wrong_disk_name(const DiskMismatch& mismatch) {
  switch (mismatch.kind) {
    case WrongDisk::other_disk:
      return "disk";
    case WrongDisk::image:
      return "image";
    case WrongDisk::compressed:
      return mismatch.compression;
    case WrongDisk::unknown:
      break;
  }
  return {};
}

}  // namespace vok
