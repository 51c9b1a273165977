// The containers a recipe may be kept in, by name, by a file's ending and by their magic bytes:
// the one table of magic bytes, which telling a disk that is a compressed file asks too.

#include "common/container.h"

#include <algorithm>
#include <initializer_list>

namespace vok {

std::string_view container_name(Container container) {
  switch (container) {
    case Container::xz:
      return "xz";
    case Container::zstd:
      return "zstd";
    case Container::gzip:
      return "gzip";
    case Container::none:
      break;
  }
  return "none";
}

std::optional<Container> container_named(std::string_view name) {
  for (const Container c : {Container::none, Container::xz, Container::zstd, Container::gzip}) {
    if (name == container_name(c)) return c;
  }
  return std::nullopt;
}

Container container_by_ending(std::string_view path) {
  if (path.ends_with(".xz")) return Container::xz;
  if (path.ends_with(".zst")) return Container::zstd;
  if (path.ends_with(".gz")) return Container::gzip;
  return Container::none;
}

Container container_of(std::span<const std::uint8_t> head) {
  const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
  };
  if (starts({0xfd, '7', 'z', 'X', 'Z', 0x00})) return Container::xz;
  if (starts({0x28, 0xb5, 0x2f, 0xfd})) return Container::zstd;
  // A skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian) may open zstd data.
  if (head.size() >= 4 && (head[0] & 0xf0) == 0x50 && head[1] == 0x2a && head[2] == 0x4d &&
      head[3] == 0x18) {
    return Container::zstd;
  }
  if (starts({0x1f, 0x8b})) return Container::gzip;
  return Container::none;
}

}  // namespace vok
