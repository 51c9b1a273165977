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

#include "build/assemble.h"
#include "build/digest.h"
#include "build/disks.h"
#include "build/image_ahead.h"
#include "build/image_size.h"
#include "build/record_rules.h"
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

// An image this large shows its progress on a terminal.
constexpr std::size_t progress_threshold = std::size_t{64} << 20;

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

// Refuses, before anything is read, an output that would replace an input or, without -f,
// an existing file. Devices and FIFOs are written into, never replaced, so they pass.
void refuse_output(const ApplyOptions& options) {
  if (options.out == "-") return;
  const std::optional<FileIdentity> target = identity_at(options.out, true);
  if (!target || !target->regular) return;
  std::vector<NamedInput> inputs;
  if (options.recipe_path != "-") {
    inputs.push_back({"the recipe", options.recipe_path, identity_at(options.recipe_path, true)});
  }
  for (std::size_t n = 0; n < options.disk_paths.size(); ++n) {
    if (options.disk_paths[n] == "-") continue;
    inputs.push_back({"disk " + std::to_string(n + 1), options.disk_paths[n],
                      identity_at(options.disk_paths[n], true)});
  }
  refuse_writing_over_inputs("image", options.out, target, inputs);
  if (!options.force) {
    throw Failure(exit_status::cannot_create,
                  "output '" + options.out + "' exists; use -f to replace it");
  }
}

// The verdict of each disk the recipe lists; returns how many failed.
int verify_disks(const Recipe& recipe, const DiskSet& disks, const ApplyOptions& options,
                 const Verdicts& verdicts) {
  int failed = 0;
  report_listed_disks(recipe, disks, [&](const ListedDisk& listed) {
    const std::string head =
        "disk " + std::to_string(listed.disk) + " (" +
        input_name(options.disk_paths[static_cast<std::size_t>(listed.disk - 1)]) + "): ";
    if (listed.actual == listed.expected) {
      verdicts.ok(head + "OK");
      return;
    }
    ++failed;
    const std::int64_t listed_as =
        recipe.expected_disks.disk_listed_with(listed.actual, listed.disk);
    verdicts.failed(head + (listed_as != 0 ? "FAILED; this is the disk listed as disk " +
                                                 std::to_string(listed_as)
                                           : mismatch(listed.expected, listed.actual)));
  });
  return failed;
}

// The image the recipe builds from the disks, after their verdicts; nothing when a disk
// failed (and mismatches are not allowed) or there is nothing to build, with `status` set.
std::optional<Image> build(const Recipe& recipe, const ApplyOptions& options,
                           const Verdicts& verdicts, int& disk_failures) {
  std::array<std::string, disk_count> paths;
  for (std::size_t n = 0; n < paths.size(); ++n) paths[n] = input_path(options.disk_paths[n]);
  const DiskSet disks = load_disks(paths);
  // The file this image replaces gives its cached memory to this one, as in apply-vok.
  if (options.out != "-") drop_cached_pages(options.out);
  ImageAhead ahead(recipe.records, disks);  // the kernel makes the image's memory meanwhile
  disk_failures = verify_disks(recipe, disks, options, verdicts);
  if (disk_failures != 0 && !options.allow_mismatch) {
    print_err(std::string("vok: ") + (disk_failures == 1 ? "a disk does" : "disks do") +
              " not match the recipe; nothing was written (--allow-mismatch builds anyway)");
    return std::nullopt;
  }
  const std::int64_t rom_size = compute_image_size(recipe.records);
  if (rom_size == 0) {
    print_err("vok: the records make an image of 0 bytes; nothing to build");
    return std::nullopt;
  }
  Image image = assemble_image(
      recipe.records, disks, image_memory(ahead, rom_size, recipe.records, disks, options.verbose),
      options.verbose);
  disks.check_unchanged(true);  // the image is built from the bytes that were hashed
  return image;
}

// Writes the image where -o says and returns its digest: to standard output, into a device
// or FIFO directly, or to `target`'s temporary file, which the caller commits or drops.
std::string write(Image image, const ApplyOptions& options, std::optional<ReplacedFile>& target) {
  Progress progress(!options.quiet && image.size() >= progress_threshold && stderr_is_terminal(),
                    "vok apply");
  progress.phase("writing", image.size());
  if (options.out == "-") {
    return write_hashed(STDOUT_FILENO, std::move(image), "standard output", &progress);
  }
  target.emplace(options.out, "image");
  if (!target->direct()) {
    return write_hashed(target->temporary_fd(), std::move(image), options.out, &progress);
  }
  FileDescriptor file = target->open_direct();
  std::string digest = write_hashed(file.get(), std::move(image), options.out, &progress);
  if (!file.close()) {
    throw Failure(exit_status::io_error,
                  "cannot write '" + options.out + "': " + std::strerror(errno));
  }
  return digest;
}

int apply(const Recipe& recipe, const ApplyOptions& options) {
  const Verdicts verdicts(options.out == "-", options.quiet);
  if (recipe.records.empty()) {
    print_err("vok: the recipe has no records; nothing to build");
    return exit_status::nothing_to_build;
  }
  int disk_failures = 0;
  std::optional<Image> image = build(recipe, options, verdicts, disk_failures);
  if (!image) return 1;
  std::optional<ReplacedFile> target;
  const std::string digest = write(std::move(*image), options, target);
  const std::string head =
      "image (" + (options.out == "-" ? std::string("standard output") : options.out) + "): ";
  const bool matches = !recipe.expected_rom || *recipe.expected_rom == digest;
  if (!recipe.expected_rom) {
    verdicts.ok(head + "not listed; sha256 " + digest);
  } else if (matches) {
    verdicts.ok(head + "OK");
  } else {
    verdicts.failed(head + mismatch(*recipe.expected_rom, digest));
  }
  const bool kept_apart = target && !target->direct();
  if (!matches && !options.allow_mismatch) {
    const std::string outcome =
        kept_apart
            ? "'" + options.out + "' was left as it was"
            : "it was written all the same, to " +
                  (options.out == "-" ? std::string("standard output") : "'" + options.out + "'");
    print_err("vok: the image does not match the recipe's ROM_SHA256; " + outcome +
              " (--allow-mismatch keeps it)");
    return 1;  // the temporary file goes with `target`
  }
  // Not flushed to the disk: apply-vok does not flush the image it writes in place either.
  if (kept_apart) target->commit(ReplacedFile::Commit::cached);
  if (!matches || disk_failures != 0) {
    print_err("vok: warning: the digests do not match; the image is kept (--allow-mismatch)");
  }
  return exit_status::success;
}

}  // namespace

int apply_recipe(const ApplyOptions& options) {
  refuse_output(options);
  const std::string recipe_name = input_name(options.recipe_path);
  try {
    const Recipe recipe = parse_vok_text(
        std::make_shared<const ByteBuffer>(read(input_path(options.recipe_path), "recipe")),
        recipe_name);
    return apply(recipe, options);
  } catch (const Failure& failure) {
    throw in_recipe(failure, recipe_name);  // a build step names the line, not the recipe
  }
}

}  // namespace vok
