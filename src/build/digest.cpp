// Steps 5 and 9 on the platform: the listed disks hashed two at a time and reported, and
// apply-vok's report of the image's digest with the removal of a mismatched output.

#include "build/digest.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "build/record_rules.h"
#include "build/sha256.h"
#include "common/exit_status.h"
#include "common/failure.h"
#include "platform/console.h"

namespace vok {
namespace {

// The two report lines put both image digests at column 28; a one-digit disk number puts
// the expected disk digest at column 27.
constexpr std::string_view actual_prefix = "                 actual  : ";
constexpr std::string_view rom_expected_prefix = "ROM SHA256     | expected: ";

void print_pair(std::string expected_line, const std::string& actual) {
  print_out(expected_line);
  print_out(std::string(actual_prefix) + actual);
}

// Removes `out_rom` only when it is still the regular file that the run wrote.
bool remove_written(const std::string& out_rom, const FileIdentity& written) {
  // The path is looked up again because another file may have taken the name since the write, and
  // unlinking by name alone would delete that one.
  const std::optional<FileIdentity> there = identity_at(out_rom, false);
  if (!there || !there->regular || !there->same_file(written)) return false;
  return ::unlink(out_rom.c_str()) == 0;
}

}  // namespace

std::vector<std::string> listed_disk_digests(const Recipe& recipe, const DiskSet& disks,
                                             int threads) {
  std::vector<std::span<const std::uint8_t>> inputs;
  std::vector<std::size_t> hashed;  // the entries whose disk has no digest yet
  std::vector<std::string> digests;
  for (const auto& entry : recipe.expected_disks.entries()) {
    const ByteBuffer* disk = disks.find(entry.first);
    if (disk == nullptr) break;
    const std::optional<std::string>& known =
        disks.digests[static_cast<std::size_t>(entry.first - 1)];
    digests.push_back(known.value_or(""));
    if (known) continue;
    hashed.push_back(digests.size() - 1);
    inputs.push_back(disk->bytes());
  }
  std::vector<std::string> computed = sha256_each(inputs, threads);
  for (std::size_t i = 0; i < hashed.size(); ++i) digests[hashed[i]] = std::move(computed[i]);
  return digests;
}

void report_listed_disks(const Recipe& recipe, const LoadedDisks& disks,
                         const std::function<bool(const ListedDisk&)>& report, int threads) {
  const auto& entries = recipe.expected_disks.entries();
  // Every disk up to the first number outside 1 to 8 is hashed before anything is printed;
  // the report then goes entry by entry.
  const std::vector<std::string> digests = listed_disk_digests(recipe, disks, threads);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [disk, expected] = entries[i];
    numbered_disk(disks, disk, "DISK_SHA256", recipe.expected_disks.line_of(i));
    const std::optional<MappedSource>& source = disks.sources[static_cast<std::size_t>(disk - 1)];
    if (source) source->check_unchanged(false);
    if (!report({disk, expected, digests[i]})) return;
  }
}

int check_disk_digests(const Recipe& recipe, const LoadedDisks& disks, bool strict) {
  int status = exit_status::success;
  report_listed_disks(recipe, disks, [&](const ListedDisk& listed) {
    const std::string number = std::to_string(listed.disk);
    print_pair("Disk " + number + " SHA256 | expected: " + listed.expected, listed.actual);
    if (!strict || listed.actual == listed.expected) return true;
    print_err("ERROR: Disk " + number + " SHA256 mismatch (strict mode).");
    status = exit_status::usage_or_disk_mismatch;
    return false;
  });
  return status;
}

int check_image_digest(const std::string& out_hash, const Recipe& recipe,
                       const std::string& out_rom, bool strict, bool delete_on_mismatch,
                       const FileIdentity& written) {
  print_pair(std::string(rom_expected_prefix) + recipe.expected_rom.value_or("(not in file)"),
             out_hash);
  if (!recipe.expected_rom || *recipe.expected_rom == out_hash) return exit_status::success;
  print_err(strict ? "ERROR: ROM SHA256 mismatch (strict mode)." : "WARNING: ROM SHA256 mismatch.");
  if (delete_on_mismatch && remove_written(out_rom, written)) {
    print_err("Output file deleted due to mismatch (--delete-on-mismatch).");
  }
  return strict ? exit_status::image_mismatch : exit_status::success;
}

}  // namespace vok
