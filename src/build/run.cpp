#include "build/run.h"

#include "build/assemble.h"
#include "build/digest.h"
#include "build/disks.h"
#include "build/image_prefault.h"
#include "build/image_size.h"
#include "build/write.h"
#include "common/console.h"
#include "common/failure.h"
#include "recipe/reader.h"

namespace vok {
namespace {

// The image size, or 0 when the records cannot be sized (the failure is reported later).
std::int64_t size_or_zero(std::span<const Record> records) {
  try {
    return compute_image_size(records, "");
  } catch (const Failure&) {
    return 0;
  }
}

}  // namespace

void apply_vok(const std::string& vok_path, std::span<const std::string> disk_paths,
               const std::string& out_rom, bool verbose, bool strict, bool delete_on_mismatch) {
  const Recipe recipe = parse_vok(vok_path);
  if (recipe.records.empty()) {
    print_out("ERROR: No records found in VOK; nothing to build.");
    exit_run(exit_status::nothing_to_build);
  }
  const DiskSet disks = load_disks(disk_paths);
  // While the disks are hashed, the kernel makes the image's memory on another CPU. A
  // recipe that cannot be sized fails below, in its turn, after the disk report.
  ImagePrefault prefault(size_or_zero(recipe.records), recipe.records, disks);
  check_disk_digests(recipe, disks, strict);
  const std::int64_t rom_size = compute_image_size(recipe.records, vok_path);
  if (rom_size == 0) {
    print_err("ERROR: Computed ROM size is 0; invalid VOK?");
    exit_run(exit_status::nothing_to_build);
  }
  const Image image =
      assemble_image(recipe.records, disks, rom_size, verbose, vok_path, prefault.take(rom_size));
  // The image is hashed while the kernel copies it into the file: the two overlap.
  std::string image_digest;
  const FileIdentity written =
      write_image(out_rom, image, [&] { image_digest = sha256(image.bytes()); });
  check_image_digest(image, recipe, out_rom, written, strict, delete_on_mismatch, &image_digest);
}

}  // namespace vok
