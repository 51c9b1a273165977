#include "build/run.h"

#include <utility>

#include "build/assemble.h"
#include "build/digest.h"
#include "build/disks.h"
#include "build/image_ahead.h"
#include "build/image_size.h"
#include "build/record_rules.h"
#include "build/write.h"
#include "common/console.h"
#include "common/exit.h"
#include "common/failure.h"
#include "common/file_read.h"
#include "recipe/reader.h"

namespace vok {

Image image_memory(ImageAhead& ahead, std::int64_t rom_size, std::span<const Record> records,
                   const DiskSet& disks, bool verbose) {
  try {
    return ahead.take(rom_size);
  } catch (const Failure& failure) {
    if (failure.status() != exit_status::no_memory) throw;
    const std::optional<RejectedRecord> rejected = first_rejected_record(records, disks);
    if (!rejected) throw;
    for (std::size_t i = 0; verbose && i < rejected->index; ++i) print_out(trace_line(records[i]));
    const Record& record = records[rejected->index];
    throw_record_fault(record, rejected->fault.problem, &disks);
  }
}

// The body is the nine steps of a build; the handler puts the recipe's path in front of a
// failure about one of its lines, once for every step.
void apply_vok(const std::string& vok_path, std::span<const std::string> disk_paths,
               const std::string& out_rom, bool verbose, bool strict, bool delete_on_mismatch) try {
  const Recipe recipe = parse_vok(vok_path);
  if (recipe.records.empty()) {
    print_out("ERROR: No records found in VOK; nothing to build.");
    exit_run(exit_status::nothing_to_build);
  }
  Image image;
  {  // The disks are let go before the output is opened: it may be one of them.
    const DiskSet disks = load_disks(disk_paths);
    // Last run's image, cached and about to be emptied, gives its memory to this one:
    // memory freed just now is at hand, while fresh memory must first come from the host.
    drop_cached_pages(out_rom);
    ImageAhead ahead(recipe.records, disks);  // the kernel makes the image's memory meanwhile
    check_disk_digests(recipe, disks, strict);
    const std::int64_t rom_size = compute_image_size(recipe.records);
    if (rom_size == 0) {
      print_err("ERROR: Computed ROM size is 0; invalid VOK?");
      exit_run(exit_status::nothing_to_build);
    }
    image = assemble_image(recipe.records, disks,
                           image_memory(ahead, rom_size, recipe.records, disks, verbose), verbose);
    disks.check_unchanged(true);  // the image is built from the bytes that were hashed
  }
  // Writing and checking the image overlap: it is hashed while the kernel writes it.
  const WrittenImage written = write_image(out_rom, std::move(image));
  check_image_digest(written.digest, recipe, out_rom, strict, delete_on_mismatch, written.file);
} catch (const Failure& failure) {
  throw in_recipe(failure, vok_path);
}

}  // namespace vok
