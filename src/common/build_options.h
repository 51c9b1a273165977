#pragma once

#include <array>
#include <string>

namespace vok {

constexpr int disk_count = 8;

// The values of one build, as the command line gives them. Paths are passed on exactly as
// typed: never made absolute, normalised or tested.
struct BuildOptions {
  std::string vok_path;
  std::array<std::string, disk_count> disk_paths;  // disk 1 first
  std::string out_rom = "reconstructed.rom";
  bool verbose = false;
  bool strict = false;
  bool delete_on_mismatch = false;
};

}  // namespace vok
