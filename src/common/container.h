// The containers a recipe may be kept in (xz, zstd, gzip), told by name, ending and magic.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vok {

enum class Container : std::uint8_t { none, xz, zstd, gzip };

// "none", "xz", "zstd", "gzip": the word reports and the command line use.
std::string_view container_name(Container container);
// The container named `name` (as container_name gives it), or nothing.
std::optional<Container> container_named(std::string_view name);
// The container that a file named `path` gets by its ending (".xz", ".zst", ".gz"), else
// none.
Container container_by_ending(std::string_view path);

// The container whose magic bytes `head` starts with, or none; looks at its first 6 bytes.
Container container_of(std::span<const std::uint8_t> head);

}  // namespace vok
