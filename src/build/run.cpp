// The rebuild's pipeline, and apply-vok's build around it.

#include "build/run.h"

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

#include "build/assemble.h"
#include "build/digest.h"
#include "build/disks.h"
#include "build/image_ahead.h"
#include "build/image_size.h"
#include "build/recipe_file.h"
#include "build/record_rules.h"
#include "build/trace.h"
#include "build/write.h"
#include "common/failure.h"
#include "common/parallel.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/file_read.h"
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

RebuildOutcome rebuild(const Recipe& recipe, std::span<const std::string> disk_paths, bool verbose,
                       const RebuildSteps& steps) {
  if (recipe.records.empty()) return {RebuildEnd::no_records, {}};
  return rebuild(recipe, load_disks(disk_paths, steps.threads), verbose, steps);
}

namespace {

// The image handed to a program that builds it a stretch at a time: the first record the
// assembly would reject fails here, after the trace lines of those before it, as it does
// when the image is made whole; else every trace line is out before the first byte.
WrittenImage write_stretched(const Recipe& recipe, const LoadedDisks& disks, std::int64_t rom_size,
                             bool verbose, const RebuildSteps& steps,
                             const std::atomic<bool>* refused = nullptr) {
  const std::optional<RejectedRecord> rejected =
      first_rejected_record(recipe.records, disks, steps.threads);
  const std::size_t traced = rejected ? rejected->index : recipe.records.size();
  for (std::size_t i = 0; verbose && i < traced; ++i) print_out(trace_line(recipe.records[i]));
  if (rejected) {
    throw_record_fault(recipe.records[rejected->index], rejected->fault.problem, &disks);
  }
  WrittenImage written =
      steps.write_stretched({recipe.records, disks, static_cast<std::uint64_t>(rom_size), refused});
  disks.check_unchanged(true);  // the image was built from the bytes that were hashed
  return written;
}

// The disks judged while the image is built: a refusal wins over whatever the build met.
RebuildOutcome judge_while_building(const Recipe& recipe, const LoadedDisks& disks,
                                    std::int64_t rom_size, const RebuildSteps& steps) {
  std::atomic<bool> refused{false};
  bool accepted = false;
  WrittenImage written;
  std::exception_ptr build_failure;
  parallel_for(2, 2, [&](std::size_t task) {
    if (task == 0) {
      try {
        accepted = steps.accept_disks(disks);
      } catch (...) {
        refused = true;  // the build stops; the failure is the run's
        throw;
      }
      refused = !accepted;
      return;
    }
    try {
      written = write_stretched(recipe, disks, rom_size, false, steps, &refused);
    } catch (...) {
      build_failure = std::current_exception();
    }
  });
  if (!accepted) return {RebuildEnd::disks_refused, {}};
  if (build_failure) std::rethrow_exception(build_failure);
  disks.check_unchanged(true);  // the disks' hashing may have read on after the build
  return {RebuildEnd::written, std::move(written)};
}

RebuildOutcome rebuild_stretched(const Recipe& recipe, LoadedDisks&& loaded, bool verbose,
                                 const RebuildSteps& steps) {
  const LoadedDisks disks = std::move(loaded);
  if (steps.before_image) steps.before_image();
  // Sized first, so that the image can be built while the disks are judged; but a sizing
  // failure comes after their verdict, as in the rebuild's order.
  std::optional<std::int64_t> rom_size;
  std::exception_ptr size_failure;
  try {
    rom_size = compute_image_size(recipe.records, steps.threads);
  } catch (const Failure&) {
    size_failure = std::current_exception();
  }
  if (steps.overlap_disks && !verbose && rom_size && *rom_size != 0) {
    return judge_while_building(recipe, disks, *rom_size, steps);
  }
  if (!steps.accept_disks(disks)) return {RebuildEnd::disks_refused, {}};
  if (size_failure) std::rethrow_exception(size_failure);
  if (*rom_size == 0) return {RebuildEnd::empty_image, {}};
  return {RebuildEnd::written, write_stretched(recipe, disks, *rom_size, verbose, steps)};
}

}  // namespace

RebuildOutcome rebuild(const Recipe& recipe, LoadedDisks&& loaded, bool verbose,
                       const RebuildSteps& steps) {
  if (steps.write_stretched) return rebuild_stretched(recipe, std::move(loaded), verbose, steps);
  Image image;
  {  // The disks are let go before the output is opened: it may be one of them.
    const LoadedDisks disks = std::move(loaded);
    if (steps.before_image) steps.before_image();
    ImageAhead ahead(recipe.records, disks);  // the kernel makes the image's memory meanwhile
    if (!steps.accept_disks(disks)) return {RebuildEnd::disks_refused, {}};
    const std::int64_t rom_size = compute_image_size(recipe.records);
    if (rom_size == 0) return {RebuildEnd::empty_image, {}};
    image = assemble_image(recipe.records, disks,
                           image_memory(ahead, rom_size, recipe.records, disks, verbose), verbose);
    disks.check_unchanged(true);  // the image is built from the bytes that were hashed
  }
  return {RebuildEnd::written, steps.write(std::move(image))};
}

// apply-vok's reports around the pipeline; the handler puts the recipe's path in front of a
// failure about one of its lines, once for every step.
void apply_vok(const std::string& vok_path, std::span<const std::string> disk_paths,
               const std::string& out_rom, bool verbose, bool strict, bool delete_on_mismatch) try {
  const Recipe recipe = parse_vok(vok_path);
  int disk_status = exit_status::success;
  const RebuildSteps steps{
      .accept_disks =
          [&](const LoadedDisks& disks) {
            disk_status = check_disk_digests(recipe, disks, strict);
            return disk_status == exit_status::success;
          },
      // Last run's image, cached and about to be emptied, gives its memory to this one:
      // memory freed just now is at hand, while fresh memory must first come from the host.
      .before_image = [&] { drop_cached_pages(out_rom); },
      // Writing and checking the image overlap: it is hashed while the kernel writes it.
      .write = [&](Image image) { return write_image(out_rom, std::move(image)); },
      .write_stretched = {},
  };
  const RebuildOutcome outcome = rebuild(recipe, disk_paths, verbose, steps);
  switch (outcome.end) {
    case RebuildEnd::no_records:
      print_out("ERROR: No records found in VOK; nothing to build.");
      exit_run(exit_status::nothing_to_build);
    case RebuildEnd::disks_refused:
      exit_run(disk_status);
    case RebuildEnd::empty_image:
      print_err("ERROR: Computed ROM size is 0; invalid VOK?");
      exit_run(exit_status::nothing_to_build);
    case RebuildEnd::written:
      break;
  }
  const int image_status = check_image_digest(outcome.written.digest, recipe, out_rom, strict,
                                              delete_on_mismatch, outcome.written.file);
  if (image_status != exit_status::success) exit_run(image_status);
} catch (const Failure& failure) {
  throw in_recipe(failure, vok_path);
}

}  // namespace vok
