// The values of one build as a command line gives them (recipe, eight disks, output, flags),
// with the disk count and the default output name that every layer above shares.

#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vok {

constexpr int disk_count = 8;

// Where the image goes when the command line names no output: a file in the working
// directory, for apply-vok and `vok apply` alike.
constexpr std::string_view default_out_rom = "reconstructed.rom";

// The values of one build, as the command line gives them. Paths are passed on exactly as
// typed: never made absolute, normalised or tested.
struct BuildOptions {
  std::string vok_path;
  std::array<std::string, disk_count> disk_paths;  // disk 1 first
  std::string out_rom{default_out_rom};
  bool verbose = false;
  bool strict = false;
  bool delete_on_mismatch = false;
};

}  // namespace vok
