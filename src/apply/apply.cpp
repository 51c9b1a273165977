// `vok apply`: apply-vok's build steps, called in apply-vok's order, with other defaults for
// what their outcomes mean. The image is written to a temporary file beside the output and
// hashed while it is written, and only an image whose digest matches takes the output's name.

#include "apply/apply.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "apply/apply_report.h"
#include "apply/recipe_input.h"
#include "build/digest.h"
#include "build/input_kind.h"
#include "build/made_verdict.h"
#include "build/run.h"
#include "build/sha256.h"
#include "build/stretches.h"
#include "build/write.h"
#include "common/container.h"
#include "common/exit_status.h"
#include "common/failure.h"
#include "common/parallel.h"
#include "platform/console.h"
#include "platform/file_identity.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/input_path.h"
#include "platform/progress.h"
#include "platform/replaced_file.h"
#include "recipe/made_notes.h"
#include "recipe/reader.h"

namespace vok {
namespace {

// Where the verdict lines and the run's own lines go: standard output, or standard error
// when the image goes to standard output; nowhere with --json, whose document says it all.
class Verdicts {
 public:
  Verdicts(bool to_standard_error, bool quiet, bool json)
      : to_err_(to_standard_error), quiet_(quiet), json_(json) {}
  void ok(const std::string& line) const {
    if (!quiet_) print(line);
  }
  void failed(const std::string& line) const { print(line); }
  // A line of the run's own on standard error ("vok: ..."); none under --json, whose
  // document holds it.
  void note(const std::string& line) const {
    if (!json_) print_err(line);
  }

 private:
  void print(const std::string& line) const {
    if (json_) return;
    to_err_ ? print_err(line) : print_out(line);
  }
  bool to_err_;
  bool quiet_;
  bool json_;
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

// Each disk as the report starts it: its path and what the recipe's notes say of it.
std::vector<ApplyDiskReport> disk_reports(const ApplyOptions& options, const MadeNotes& notes) {
  std::vector<ApplyDiskReport> reports;
  for (std::size_t n = 0; n < options.disk_paths.size(); ++n) {
    ApplyDiskReport report;
    report.disk = static_cast<int>(n + 1);
    report.path = input_name(options.disk_paths[n]);
    if (const NotedDisk* noted = notes.noted(report.disk)) {
      report.name = noted->file.name;
      report.size = noted->file.size;
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

// The verdict of each disk the recipe lists, named by `names` (disk 1 first; empty for a
// disk neither given nor found, which no record reads and which gets no verdict); returns
// how many failed.
int verify_disks(const Recipe& recipe, const LoadedDisks& disks, std::span<const std::string> names,
                 const Verdicts& verdicts, ApplyReport& report, int threads) {
  int failed = 0;
  report_listed_disks(
      recipe, disks,
      [&](const ListedDisk& listed) -> bool {
        const auto n = static_cast<std::size_t>(listed.disk - 1);
        const std::string& name = names[n];
        if (name.empty()) return true;
        ApplyDiskReport& disk = report.disks[n];
        disk.expected = listed.expected;
        disk.actual = listed.actual;
        const std::string head = "disk " + std::to_string(listed.disk) + " (" + name + "): ";
        if (listed.actual == listed.expected) {
          disk.status = "ok";
          verdicts.ok(head + "OK");
          return true;
        }
        ++failed;
        disk.status = "failed";
        const DiskMismatch wrong = explain_disk_mismatch(recipe, static_cast<int>(listed.disk),
                                                         listed.actual, disks[n].bytes());
        disk.listed_as = wrong.listed_as;
        disk.wrong_kind = std::string(wrong_disk_name(wrong));
        const std::string reason = mismatch_reason(wrong);
        verdicts.failed(head + (reason.empty() ? mismatch(listed.expected, listed.actual)
                                               : "FAILED; " + reason));
        return true;
      },
      threads);
  return failed;
}

// Builds the image a stretch at a time on the cores and writes it where -o says, hashed in
// order beside the write; returns its digest. It goes to standard output at its own
// position, into a device or FIFO directly, or to the temporary file of `target`, which the
// caller commits or drops.
std::string write(const ImageToBuild& image, const ApplyOptions& options, OutputTarget& target) {
  Progress progress(shows_progress(options.quiet, image.rom_size), "vok apply");
  progress.phase("writing", image.rom_size);
  Sha256 hash;
  const auto build_into = [&](int fd, Position position, std::string_view what,
                              const std::string& name, ReplacedFile* writeback) {
    OrderedWrite out(fd, position);
    const StretchLane lanes[] = {
        [&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
          hash.update(bytes);
          progress.update(offset + bytes.size());
        },
        [&](std::uint64_t, std::span<const std::uint8_t> bytes) {
          // An image that goes out directly is built from disks found unchanged before each
          // of its stretches goes: none built from a disk changed meanwhile is written.
          if (!target.kept_apart()) image.disks.check_unchanged(true);
          const int error = out.append(bytes);
          if (error != 0) fail_write(what, name, error);
          // With a durable commit, the bytes start for the disk as they come, so that the
          // flush before the rename finds little left to do.
          if (writeback != nullptr) writeback->start_writeback(out.written(), image.rom_size);
        },
    };
    build_in_stretches(image.records, image.disks, image.rom_size, lanes,
                       {.threads = threads_for(options.jobs), .stop = image.refused});
  };
  if (target.standard_output) {
    build_into(STDOUT_FILENO, Position::current, "image", "-", nullptr);
  } else if (target.kept_apart()) {
    build_into(target.file->temporary_fd(), Position::start, "", target.name,
               options.sync ? target.file.get() : nullptr);
  } else {
    FileDescriptor direct = target.file->open_direct();
    build_into(direct.get(), Position::start, "", target.name, nullptr);
    if (!direct.close()) fail_write("", options.out, errno);
  }
  return hash.hex_digest();
}

// The rebuild's outcome as vok apply reports it, when nothing was written: the line that
// says why, and the status.
int nothing_written(RebuildEnd end, int disk_failures, const Verdicts& verdicts,
                    ApplyReport& report) {
  std::string why;
  int status = exit_status::success;
  switch (end) {
    case RebuildEnd::no_records:
      why = "the recipe has no records; nothing to build";
      status = exit_status::nothing_to_build;
      break;
    case RebuildEnd::disks_refused:
      why = std::string(disk_failures == 1 ? "a disk does" : "disks do") +
            " not match the recipe; nothing was written (--allow-mismatch builds anyway, and "
            "the image may be wrong)";
      status = 1;
      break;
    case RebuildEnd::empty_image:
      why = "the records make an image of 0 bytes; nothing to build";
      status = 1;
      break;
    case RebuildEnd::written:
      return exit_status::success;
  }
  report.outcome = why;
  verdicts.note("vok: " + why);
  return status;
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
  refuse_writing_over_inputs("image", target.standard_output ? "-" : options.out, target.identity,
                             found);
  for (const NamedInput& disk : found) verdicts.ok(disk.role + ": found as '" + disk.path + "'");
  return gathered;
}
// --- end of disks found by their digests

int apply(const Recipe& recipe, const ApplyOptions& options, OutputTarget& target,
          ApplyReport& report) {
  const Verdicts verdicts(target.standard_output, options.quiet, options.json);
  std::optional<GatheredDisks> gathered;
  std::array<std::string, disk_count> names;
  for (std::size_t n = 0; n < names.size(); ++n) names[n] = input_name(options.disk_paths[n]);
  if (searches(options) && !recipe.records.empty()) {
    gathered = gather(recipe, options, target, verdicts);
    names = gathered->names;
    for (std::size_t n = 0; n < disk_count; ++n) {
      if (!gathered->found_as[n]) continue;
      report.disks[n].path = *gathered->found_as[n];
      report.disks[n].found_as = *gathered->found_as[n];
    }
  }
  int disk_failures = 0;
  report.image.emplace();
  report.image->path = target.name;
  report.image->expected = recipe.expected_rom;
  const RebuildSteps steps{
      .accept_disks =
          [&](const LoadedDisks& disks) {
            disk_failures =
                verify_disks(recipe, disks, names, verdicts, report, threads_for(options.jobs));
            return disk_failures == 0 || options.allow_mismatch;
          },
      // The file this image replaces gives its cached memory to this one, as in apply-vok.
      .before_image =
          [&] {
            if (target.kept_apart()) target.file->drop_replaced_pages();
          },
      .write = {},
      .write_stretched =
          [&](const ImageToBuild& image) {
            report.image->written = true;
            return WrittenImage{{}, write(image, options, target)};
          },
      .threads = threads_for(options.jobs),
      // An image kept apart until its verdict can be built on some threads while the
      // disks are hashed on others; one that goes out directly waits for theirs. A
      // progress line would meet the disks' verdicts on the terminal.
      .overlap_disks = threads_for(options.jobs) > 1 && target.kept_apart() &&
                       !shows_progress(options.quiet, std::numeric_limits<std::uint64_t>::max()),
  };
  std::array<std::string, disk_count> paths;
  for (std::size_t n = 0; n < paths.size(); ++n) paths[n] = input_path(options.disk_paths[n]);
  const RebuildOutcome rebuilt =
      gathered ? rebuild(recipe, std::move(gathered->disks), options.verbose, steps)
               : rebuild(recipe, paths, options.verbose, steps);
  if (rebuilt.end != RebuildEnd::written) {
    // Built beside the disks' hashing, the image may have been started: it was not kept.
    report.image->written = false;
    return nothing_written(rebuilt.end, disk_failures, verdicts, report);
  }
  const std::string& digest = rebuilt.written.digest;
  report.image->actual = digest;
  const std::string head = "image (" + target.name + "): ";
  const bool matches = !recipe.expected_rom || *recipe.expected_rom == digest;
  if (!recipe.expected_rom) {
    report.image->status = "not listed";
    verdicts.ok(head + "not listed; sha256 " + digest);
  } else if (matches) {
    report.image->status = "ok";
    verdicts.ok(head + "OK");
  } else {
    report.image->status = "failed";
    verdicts.failed(head + mismatch(*recipe.expected_rom, digest));
  }
  const bool kept_apart = target.kept_apart();
  const std::string where = target.standard_output ? target.name : "'" + target.name + "'";
  if (!matches && !options.allow_mismatch) {
    report.image->kept = !kept_apart;
    report.outcome = "the image does not match the recipe's ROM_SHA256; " +
                     (kept_apart ? "'" + options.out + "' was left as it was"
                                 : "it was written all the same, to " + where) +
                     " (--allow-mismatch keeps it)";
    verdicts.note("vok: " + report.outcome);
    return 1;  // the temporary file goes with `target`
  }
  // The image takes its name once it is on the disk, so that a crash or a failing device
  // never costs the file it replaces; --no-sync leaves that to the system, as apply-vok does.
  if (kept_apart) {
    target.file->commit(options.sync ? ReplacedFile::Commit::durable
                                     : ReplacedFile::Commit::cached);
  }
  report.image->kept = true;
  if (!matches || disk_failures != 0) {
    // Kept as asked, but a script must not take it for a verified image: status 1.
    const std::string what = !matches ? "the image does not match the recipe's ROM_SHA256"
                                      : (disk_failures == 1 ? "a disk does" : "disks do") +
                                            std::string(" not match the recipe");
    report.outcome = what + "; it was kept as " + where + " (--allow-mismatch)";
    report.warnings.push_back({0, "kept_mismatch", report.outcome});
    verdicts.note("vok: warning: " + report.outcome);
    return 1;
  }
  return exit_status::success;
}

// The recipe's notes into the report; an edited recipe is a warning, and the run goes on.
void report_made(const RecipeInput& input, const std::string& recipe_name, bool json,
                 ApplyReport& report) {
  report.made_by = input.notes.maker_version;
  switch (input.made.state) {
    case MadeState::whole:
      report.end_line = "whole";
      break;
    case MadeState::edited:
      report.end_line = "edited";
      report.warnings.push_back({input.made.line, std::string(edited_code), input.made.message});
      if (!json) {
        print_err(recipe_name + ":" + std::to_string(input.made.line) +
                  ": warning: " + input.made.message);
      }
      break;
    case MadeState::cut_off:
    case MadeState::not_made:
      break;
  }
}

// The failure that stopped the run, as the document gives it.
ApplyError error_of(const Failure& failure, const std::string& recipe_name) {
  const std::string message = failure.message();
  const std::size_t site = failure.site_size();
  ApplyError error{failure.status(), site == 0 ? message : message.substr(site + 2), "", 0};
  if (site != 0 && message.starts_with(recipe_name + ":")) {
    error.path = recipe_name;
    const std::string line = message.substr(recipe_name.size() + 1, site - recipe_name.size() - 1);
    error.line =
        line.find_first_not_of("0123456789") == line.npos && !line.empty() ? std::stoull(line) : 0;
  } else {
    error.path = failure.path();
  }
  return error;
}

int apply_to(const ApplyOptions& options, OutputTarget& target, ApplyReport& report) {
  const std::string& recipe_name = report.recipe_path;
  try {
    const std::string path = input_path(options.recipe_path);
    ByteBuffer stored = read(path, "recipe", threads_for(options.jobs));
    // Known before the text is read, so that the report names it also when it cannot be read.
    report.container = container_of(stored.bytes());
    const RecipeInput input =
        read_recipe_input(std::move(stored), path, recipe_name, threads_for(options.jobs));
    report_made(input, recipe_name, options.json, report);
    report.disks = disk_reports(options, input.notes);
    return apply(input.recipe, options, target, report);
  } catch (const Failure& failure) {
    throw in_recipe(failure, recipe_name);  // a build step names the line, not the recipe
  }
}

}  // namespace

int apply_recipe(const ApplyOptions& options) {
  ApplyReport report;
  report.recipe_path = input_name(options.recipe_path);
  // Settled before anything is read: the temporary file is made now, in the directory opened
  // now, so that a target that cannot be written fails first and nothing later follows a link
  // planted in the path.
  const auto settle = [&] {
    return settle_output(options.out, "image", options.force ? Overwrite::allow : Overwrite::refuse,
                         named_inputs(options));
  };
  if (!options.json) {
    OutputTarget target = settle();
    return apply_to(options, target, report);
  }
  // Under --json every end of the run is the document: a failure too.
  try {
    OutputTarget target = settle();
    if (target.standard_output) {
      throw Failure(exit_status::usage_or_disk_mismatch,
                    "'--json' cannot be used with an output that is standard output ('" +
                        options.out + "'): the image would go into the document");
    }
    report.status = apply_to(options, target, report);
  } catch (const Failure& failure) {
    report.error = error_of(failure, report.recipe_path);
    report.status = failure.status();
  } catch (const std::bad_alloc&) {
    report.error = ApplyError{exit_status::no_memory, "out of memory", "", 0};
    report.status = exit_status::no_memory;
  }
  print_out_verbatim(apply_report_json(report));
  return report.status;
}

}  // namespace vok
