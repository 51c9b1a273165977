// `vok apply`: apply-vok's build steps, called in apply-vok's order, with other defaults for
// what their outcomes mean. The image is written to a temporary file beside the output and
// hashed while it is written, and only an image whose digest matches takes the output's name.

#include "apply/apply.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "build/digest.h"
#include "build/run.h"
#include "build/write.h"
#include "common/console.h"
#include "common/exit.h"
#include "common/failure.h"
#include "common/file_identity.h"
#include "common/file_read.h"
#include "common/input_path.h"
#include "common/progress.h"
#include "common/replaced_file.h"
#include "recipe/reader.h"

namespace vok {
namespace {

// Where the verdict lines go: standard output, or standard error when the image goes there.
class Verdicts {
 public:
  Verdicts(bool to_standard_error, bool quiet) : to_err_(to_standard_error), quiet_(quiet) {}
  void ok(const std::string& line) const {
    if (!quiet_) print(line);
  }
  void failed(const std::string& line) const { print(line); }

 private:
  void print(const std::string& line) const { to_err_ ? print_err(line) : print_out(line); }
  bool to_err_;
  bool quiet_;
};

std::string mismatch(const std::string& expected, const std::string& actual) {
  return "FAILED; expected sha256 " + expected + ", found " + actual;
}

// The run's inputs, as a refusal to write over one names them.
std::vector<NamedInput> named_inputs(const ApplyOptions& options) {
  std::vector<NamedInput> inputs;
  if (options.recipe_path != "-") {
    inputs.push_back({"the recipe", options.recipe_path, identity_at(options.recipe_path, true)});
  }
  for (std::size_t n = 0; n < options.given_disks; ++n) {
    if (options.disk_paths[n] == "-") continue;
    inputs.push_back({"disk " + std::to_string(n + 1), options.disk_paths[n],
                      identity_at(options.disk_paths[n], true)});
  }
  return inputs;
}

// The verdict of each disk the recipe lists, named by `names` (disk 1 first; empty for a
// disk neither given nor found, which no record reads and which gets no verdict); returns
// how many failed.
int verify_disks(const Recipe& recipe, const DiskSet& disks, std::span<const std::string> names,
                 const Verdicts& verdicts) {
  int failed = 0;
  report_listed_disks(recipe, disks, [&](const ListedDisk& listed) -> bool {
    const std::string& name = names[static_cast<std::size_t>(listed.disk - 1)];
    if (name.empty()) return true;
    const std::string head = "disk " + std::to_string(listed.disk) + " (" + name + "): ";
    if (listed.actual == listed.expected) {
      verdicts.ok(head + "OK");
      return true;
    }
    ++failed;
    const std::int64_t listed_as =
        recipe.expected_disks.disk_listed_with(listed.actual, listed.disk);
    verdicts.failed(head + (listed_as != 0 ? "FAILED; this is the disk listed as disk " +
                                                 std::to_string(listed_as)
                                           : mismatch(listed.expected, listed.actual)));
    return true;
  });
  return failed;
}

// Writes the image where -o says and returns its digest: to standard output at its own
// position, into a device or FIFO directly, or to the temporary file of `target`, which the
// caller commits or drops.
std::string write(Image image, const ApplyOptions& options, OutputTarget& target) {
  Progress progress(shows_progress(options.quiet, image.size()), "vok apply");
  progress.phase("writing", image.size());
  if (target.standard_output) {
    return write_hashed(STDOUT_FILENO, std::move(image), "-",
                        {.what = "image", .position = Position::current, .progress = &progress});
  }
  ReplacedFile& file = *target.file;
  if (!file.direct()) {
    // With a durable commit, the bytes start for the disk as the image is hashed, so that
    // the flush before the rename finds little left to do.
    return write_hashed(file.temporary_fd(), std::move(image), target.name,
                        {.progress = &progress, .writeback = options.sync ? &file : nullptr});
  }
  FileDescriptor direct = file.open_direct();
  std::string digest =
      write_hashed(direct.get(), std::move(image), target.name, {.progress = &progress});
  if (!direct.close()) fail_write("", options.out, errno);
  return digest;
}

// The rebuild's outcome as vok apply reports it, when nothing was written: the line that
// says why, and the status.
int nothing_written(RebuildEnd end, int disk_failures) {
  switch (end) {
    case RebuildEnd::no_records:
      print_err("vok: the recipe has no records; nothing to build");
      return exit_status::nothing_to_build;
    case RebuildEnd::disks_refused:
      print_err(std::string("vok: ") + (disk_failures == 1 ? "a disk does" : "disks do") +
                " not match the recipe; nothing was written (--allow-mismatch builds anyway)");
      return 1;
    case RebuildEnd::empty_image:
      print_err("vok: the records make an image of 0 bytes; nothing to build");
      return 1;
    case RebuildEnd::written:
      break;
  }
  return exit_status::success;
}

// --- Disks found by their digests: the disks named on the command line and those found,
// loaded before the rebuild; the image is never written over a disk found.
bool searches(const ApplyOptions& options) {
  return options.given_disks < disk_count || !options.search.places.empty();
}

GatheredDisks gather(const Recipe& recipe, const ApplyOptions& options, const OutputTarget& target,
                     const Verdicts& verdicts) {
  GatheredDisks gathered = gather_disks(
      recipe, std::span(options.disk_paths).first(options.given_disks), options.search);
  std::vector<NamedInput> found;
  for (std::size_t n = 0; n < disk_count; ++n) {
    if (!gathered.found_as[n]) continue;
    const std::string& path = *gathered.found_as[n];
    found.push_back({"disk " + std::to_string(n + 1), path, identity_at(path, true)});
  }
  if (target.standard_output) {
    refuse_writing_over_inputs("image", "-", identity_of_descriptor(STDOUT_FILENO), found);
  } else {
    refuse_writing_over_inputs("image", options.out, identity_at(options.out, true), found);
  }
  for (const NamedInput& disk : found) verdicts.ok(disk.role + ": found as '" + disk.path + "'");
  return gathered;
}
// --- end of disks found by their digests

int apply(const Recipe& recipe, const ApplyOptions& options, OutputTarget& target) {
  const Verdicts verdicts(target.standard_output, options.quiet);
  std::optional<GatheredDisks> gathered;
  std::array<std::string, disk_count> names;
  for (std::size_t n = 0; n < names.size(); ++n) names[n] = input_name(options.disk_paths[n]);
  if (searches(options) && !recipe.records.empty()) {
    gathered = gather(recipe, options, target, verdicts);
    names = gathered->names;
  }
  int disk_failures = 0;
  const RebuildSteps steps{
      .accept_disks =
          [&](const DiskSet& disks) {
            disk_failures = verify_disks(recipe, disks, names, verdicts);
            return disk_failures == 0 || options.allow_mismatch;
          },
      // The file this image replaces gives its cached memory to this one, as in apply-vok.
      .before_image =
          [&] {
            if (target.file && !target.file->direct()) target.file->drop_replaced_pages();
          },
      .write =
          [&](Image image) {
            return WrittenImage{{}, write(std::move(image), options, target)};
          },
  };
  std::array<std::string, disk_count> paths;
  for (std::size_t n = 0; n < paths.size(); ++n) paths[n] = input_path(options.disk_paths[n]);
  const RebuildOutcome rebuilt =
      gathered ? rebuild(recipe, std::move(gathered->disks), options.verbose, steps)
               : rebuild(recipe, paths, options.verbose, steps);
  if (rebuilt.end != RebuildEnd::written) return nothing_written(rebuilt.end, disk_failures);
  const std::string& digest = rebuilt.written.digest;
  const std::string head = "image (" + target.name + "): ";
  const bool matches = !recipe.expected_rom || *recipe.expected_rom == digest;
  if (!recipe.expected_rom) {
    verdicts.ok(head + "not listed; sha256 " + digest);
  } else if (matches) {
    verdicts.ok(head + "OK");
  } else {
    verdicts.failed(head + mismatch(*recipe.expected_rom, digest));
  }
  const bool kept_apart = target.file && !target.file->direct();
  if (!matches && !options.allow_mismatch) {
    const std::string outcome =
        kept_apart ? "'" + options.out + "' was left as it was"
                   : "it was written all the same, to " +
                         (target.standard_output ? target.name : "'" + target.name + "'");
    print_err("vok: the image does not match the recipe's ROM_SHA256; " + outcome +
              " (--allow-mismatch keeps it)");
    return 1;  // the temporary file goes with `target`
  }
  // The image takes its name once it is on the disk, so that a crash or a failing device
  // never costs the file it replaces; --no-sync leaves that to the system, as apply-vok does.
  if (kept_apart) {
    target.file->commit(options.sync ? ReplacedFile::Commit::durable
                                     : ReplacedFile::Commit::cached);
  }
  if (!matches || disk_failures != 0) {
    print_err("vok: warning: the digests do not match; the image is kept (--allow-mismatch)");
  }
  return exit_status::success;
}

}  // namespace

int apply_recipe(const ApplyOptions& options) {
  // Settled before anything is read: the temporary file is made now, in the directory opened
  // now, so that a target that cannot be written fails first and nothing later follows a
  // link planted in the path.
  OutputTarget target =
      settle_output(options.out, "image", options.force ? Overwrite::allow : Overwrite::refuse,
                    named_inputs(options));
  const std::string recipe_name = input_name(options.recipe_path);
  try {
    const Recipe recipe = parse_vok_text(
        std::make_shared<const ByteBuffer>(read(input_path(options.recipe_path), "recipe")),
        recipe_name);
    return apply(recipe, options, target);
  } catch (const Failure& failure) {
    throw in_recipe(failure, recipe_name);  // a build step names the line, not the recipe
  }
}

}  // namespace vok
