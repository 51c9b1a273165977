// make_workload SCENARIO DIR: writes a benchmark scenario's recipe (build.vok), its eight
// disks (d1.dsk..d8.dsk) and the expected image (expected.rom) and its digest
// (expected.sha256) to DIR. Deterministic: the same scenario always gives the same files.
//
//   floppy    8 disks of 1,474,560 bytes, a 4 MiB image, about 2,000 records, all digests
//   manyrec   8 disks of 4 MiB, a 64 MiB image, 1,000,000 records, all digests
//   large     8 disks of 128 MiB, a 1 GiB image, about 20,000 records, all digests
//   nodigest  as large, without digest lines
//   grow-256m, grow-1g, grow-4g, grow-8g
//             8 disks of an eighth of the image each, 20,000 records a GiB, all digests

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "build/assemble.h"
#include "build/digest.h"
#include "build/image_size.h"
#include "build/sha256.h"
#include "build/stretches.h"
#include "common/parallel.h"
#include "recipe/reader.h"
#include "workload.h"

namespace {

struct Scenario {
  std::string_view name;
  std::uint64_t disk_size;
  std::uint64_t rom_size;
  std::uint64_t records;
  bool digests;
};

constexpr Scenario scenarios[] = {
    {"floppy", 1'474'560, 4 << 20, 2'000, true},
    {"manyrec", 4 << 20, 64 << 20, 1'000'000, true},
    {"large", std::uint64_t{128} << 20, std::uint64_t{1} << 30, 20'000, true},
    {"nodigest", std::uint64_t{128} << 20, std::uint64_t{1} << 30, 20'000, false},
    // A family of sizes for how the rebuild grows: disks of an eighth of the image each,
    // 20,000 records a GiB.
    {"grow-256m", std::uint64_t{32} << 20, std::uint64_t{256} << 20, 5'000, true},
    {"grow-1g", std::uint64_t{128} << 20, std::uint64_t{1} << 30, 20'000, true},
    {"grow-4g", std::uint64_t{512} << 20, std::uint64_t{4} << 30, 80'000, true},
    {"grow-8g", std::uint64_t{1} << 30, std::uint64_t{8} << 30, 160'000, true},
};

void write_file(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path);
}

int make(const Scenario& scenario, const std::string& dir) {
  using namespace vok;
  const std::string body =
      bench::make_recipe_text(scenario.records, scenario.rom_size, scenario.disk_size, 42);
  DiskSet disks;
  std::string header;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    disks[i] = ByteBuffer::copy_of(bench::make_disk(scenario.disk_size, 100 + i));
    write_file(dir + "/d" + std::to_string(i + 1) + ".dsk", disks[i].data(), disks[i].size());
    if (scenario.digests) {
      header += "DISK_SHA256 " + std::to_string(i + 1) + " " + sha256(disks[i].bytes()) + "\n";
    }
  }
  const Recipe recipe = parse_vok_text(body, "workload");
  const std::int64_t rom_size = compute_image_size(recipe.records);
  // The image is written and hashed a stretch at a time: the largest ones would not fit in
  // memory beside their disks.
  std::ofstream rom(dir + "/expected.rom", std::ios::binary | std::ios::trunc);
  Sha256 hash;
  const StretchLane lanes[] = {[&](std::uint64_t, std::span<const std::uint8_t> bytes) {
    hash.update(bytes);
    rom.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }};
  build_in_stretches(recipe.records, disks, static_cast<std::uint64_t>(rom_size), lanes,
                     {.threads = available_cores()});
  if (!rom) throw std::runtime_error("cannot write " + dir + "/expected.rom");
  const std::string digest = hash.hex_digest();
  if (scenario.digests) header += "ROM_SHA256 " + digest + "\n";
  const std::string text = header + body;
  write_file(dir + "/build.vok", text.data(), text.size());
  const std::string digest_line = digest + "\n";
  write_file(dir + "/expected.sha256", digest_line.data(), digest_line.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: make_workload floppy|manyrec|large|nodigest|grow-256m|grow-1g|grow-4g|"
                 "grow-8g DIR\n");
    return 2;
  }
  for (const Scenario& scenario : scenarios) {
    if (scenario.name == argv[1]) {
      try {
        return make(scenario, argv[2]);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "make_workload: %s\n", error.what());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "make_workload: unknown scenario '%s'\n", argv[1]);
  return 2;
}
