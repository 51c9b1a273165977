// `vok check`: the recipe read with the lints, the records judged by the build's rules, and
// with disks, the disks verified and the image rebuilt in memory and compared.

#include "check/check.h"

#include <array>
#include <new>
#include <utility>

#include "build/digest.h"
#include "build/disks.h"
#include "build/input_kind.h"
#include "build/recipe_file.h"
#include "build/sha256.h"
#include "build/stretches.h"
#include "check/image_compare.h"
#include "check/lint_observer.h"
#include "check/recipe_lints.h"
#include "check/record_errors.h"
#include "check/report_json.h"
#include "check/report_text.h"
#include "common/parallel.h"
#include "common/terminal_text.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/file_read.h"
#include "platform/input_path.h"
#include "platform/progress.h"
#include "platform/sequential_file.h"
#include "recipe/reader.h"

namespace vok {
namespace {

// Hashes the disks the recipe lists, as apply-vok does (listed_disk_digests, two at a time);
// the others are judged by the records that read them.
std::vector<DiskReport> verify_disks(const Recipe& recipe, const RecipeSummary& summary,
                                     std::span<const std::string> paths, const DiskSet& disks,
                                     int threads) {
  const std::vector<std::string> digests = listed_disk_digests(recipe, disks, threads);
  std::array<const std::string*, disk_count> hashed{};
  for (std::size_t i = 0; i < digests.size(); ++i) {
    const std::int64_t disk = recipe.expected_disks.entries()[i].first;
    hashed[static_cast<std::size_t>(disk - 1)] = &digests[i];
  }
  std::vector<DiskReport> reports;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    DiskReport report;
    report.disk = static_cast<int>(i + 1);
    report.path = paths[i];
    report.records = summary.reads[i];
    const std::string* expected = recipe.expected_disks.find(report.disk);
    if (paths[i].empty()) {
      // Neither given nor found (the search asked only for the disks that records read).
      if (expected != nullptr) report.expected = *expected;
      report.verdict = Verdict::not_used;
    } else if (expected != nullptr) {
      report.expected = *expected;
      // A disk listed after a number outside 1 to 8 is one listed_disk_digests leaves out.
      report.actual = hashed[i] != nullptr ? *hashed[i] : sha256(disks[i].bytes());
      report.verdict = *report.actual == *expected ? Verdict::ok : Verdict::failed;
      if (report.verdict == Verdict::failed) {
        const DiskMismatch wrong =
            explain_disk_mismatch(recipe, report.disk, *report.actual, disks[i].bytes());
        report.listed_as = wrong.listed_as;
        report.wrong_kind = std::string(wrong_disk_name(wrong));
        report.reason = mismatch_reason(wrong);
      }
    } else {
      report.verdict = report.records != 0 ? Verdict::not_listed : Verdict::not_used;
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

// Builds the image a stretch at a time on `threads` threads and judges it: against
// ROM_SHA256, and against the file, which is read and compared beside the hashing. The file
// equal to the image has the image's digest: it needs no hash of its own.
void rebuild_and_compare(const Recipe& recipe, const DiskSet& disks, std::int64_t rom_size,
                         SequentialFile* file, const CheckOptions& options, int threads,
                         CheckReport& report) {
  const auto size = static_cast<std::uint64_t>(rom_size);
  Progress progress(shows_progress(options.quiet, size), "vok check");
  progress.phase(file != nullptr ? "comparing" : "hashing", size);
  Sha256 hash;
  std::optional<FileComparer> comparer;
  if (file != nullptr) comparer.emplace(*file, size, progress);
  std::vector<StretchLane> lanes{[&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    hash.update(bytes);
    if (!comparer) progress.update(offset + bytes.size());
  }};
  if (comparer) {
    lanes.push_back(
        [&](std::uint64_t, std::span<const std::uint8_t> bytes) { comparer->compare(bytes); });
  }
  build_in_stretches(recipe.records, disks, size, lanes, {.threads = threads});
  if (comparer) {
    ImageFileReport compared;
    compared.path = *options.image_path;
    compared.comparison = comparer->finish();
    if (compared.comparison.first_difference) {
      const Record* writer = writer_of(recipe.records, *compared.comparison.first_difference);
      if (writer != nullptr) compared.writer = *writer;
    }
    report.image_file = std::move(compared);
  }
  ImageReport& judged = *report.image;
  judged.actual = hash.hex_digest();
  progress.clear();
  if (judged.expected)
    judged.verdict = *judged.actual == *judged.expected ? Verdict::ok : Verdict::failed;
  else
    judged.verdict = Verdict::not_listed;
}

int final_status(const CheckReport& report, int record_status, bool werror) {
  if (record_status != 0) return record_status;
  bool failed = report.image && report.image->verdict == Verdict::failed;
  for (const DiskReport& disk : report.disks) failed = failed || disk.verdict == Verdict::failed;
  if (report.image_file && !report.image_file->comparison.equal()) failed = true;
  if (report.image_digest && !report.image_digest->ok) failed = true;
  if (failed || (werror && (!report.warnings.empty() || !report.warnings.omitted().empty())))
    return 1;
  return 0;
}

// The message of a failure about a recipe line, without its site, its quoted text cut.
std::string what_went_wrong(const Failure& failure) {
  const std::string cut = cut_quoted(failure.before(), failure.quoted(), failure.after());
  return failure.site_size() == 0 ? cut : cut.substr(failure.site_size() + 2);
}

// The recipe's unreadable lines as errors; the first is what stops the check (65).
void report_unreadable(const LintObserver& observer, std::string_view bytes, CheckReport& report) {
  for (const auto& [line, failure] : observer.unreadable()) {
    std::string message = what_went_wrong(failure);
    if (line == 1 && starts_with_byte_order_mark(bytes)) message += byte_order_mark_advice;
    report.errors.push_back({line, "unreadable_line", std::move(message)});
  }
  if (observer.stopped_at() != 0) {
    report.errors.push_back({observer.stopped_at(), "too_many_errors",
                             "too many errors (" + std::to_string(LintObserver::max_unreadable) +
                                 "); the rest of the recipe is not read"});
  }
  const Diagnostic& first = report.errors.front();
  report.error = CheckError{
      exit_status::bad_data,
      first.message,
      report.recipe_path,
      first.line,
      report.recipe_path + ":" + std::to_string(first.line) + ": error: " + first.message,
      true};
  report.status = exit_status::bad_data;
}

// A binary file given as the recipe: the one error, which stops the check (65).
void report_binary(CheckReport& report) {
  const std::string message(binary_recipe_message);
  report.errors.push_back({0, "not_a_recipe", message});
  report.error = CheckError{exit_status::bad_data,
                            message,
                            report.recipe_path,
                            0,
                            report.recipe_path + ": error: " + message,
                            true};
  report.status = exit_status::bad_data;
}

// The input a failure is about, as the report names it ("<stdin>" for "-"), or none.
std::string path_of(const Failure& failure, const CheckOptions& options) {
  if (failure.path().empty()) return {};
  std::vector<std::string> inputs{options.recipe_path};
  inputs.insert(inputs.end(), options.disk_paths.begin(), options.disk_paths.end());
  if (options.image_path) inputs.push_back(*options.image_path);
  for (const std::string& input : inputs) {
    if (input_path(input) == failure.path()) return input_name(input);
  }
  return {};
}

// --- Disks found by their digests: fewer than eight given, or places to look in.
bool searches(const CheckOptions& options) {
  return (!options.disk_paths.empty() && options.disk_paths.size() < disk_count) ||
         !options.search.places.empty();
}

// The check with the disks given and those found; each report of a disk found says where.
void check_found_disks(const ReadRecipe& read, SequentialFile* file, const CheckOptions& options,
                       CheckReport& report) {
  GatheredDisks gathered = gather_disks(read.recipe, options.disk_paths, options.search);
  CheckOptions named = options;  // each disk by its name, or empty when it has none
  named.disk_paths.assign(gathered.names.begin(), gathered.names.end());
  verify_into(read, &gathered.disks, file, named, report);
  gathered.disks.check_unchanged(true);
  for (DiskReport& disk : report.disks) {
    disk.found_as = gathered.found_as[static_cast<std::size_t>(disk.disk - 1)];
  }
}
// --- end of disks found by their digests

void check_into(const CheckOptions& options, CheckReport& report) {
  const std::string recipe_path = input_path(options.recipe_path);
  ByteBuffer stored = read(recipe_path, "recipe", threads_for(options.jobs));
  const std::optional<ReadRecipe> read =
      read_recipe_into(std::move(stored), recipe_path, report, threads_for(options.jobs));
  if (!read) return;
  // The image file is opened first, so that a wrong path fails before the long work.
  std::optional<SequentialFile> file;
  if (options.image_path) file.emplace(input_path(*options.image_path), "image");
  if (searches(options)) {
    check_found_disks(*read, file ? &*file : nullptr, options, report);
    return;
  }
  if (file && options.disk_paths.empty()) {
    report.image_digest =
        judge_image_digest(*file, input_name(*options.image_path), read->recipe, report.notes);
    file.reset();
  }
  LoadedDisks disks;
  if (!options.disk_paths.empty()) {
    std::vector<std::string> paths;
    for (const std::string& path : options.disk_paths) paths.push_back(input_path(path));
    disks = load_disks(paths, threads_for(options.jobs));
  }
  verify_into(*read, options.disk_paths.empty() ? nullptr : &disks, file ? &*file : nullptr,
              options, report);
  if (!options.disk_paths.empty()) {
    disks.check_unchanged(true);  // judged from the bytes that were in the files
  }
}

// Lints `read`, the recipe read from `text`, into `report`, on up to `threads` threads; false
// when its unreadable lines (or binary data) stop the check, which the report then says.
bool judge_read_recipe(std::string_view text, ReadRecipe& read, CheckReport& report, int threads) {
  if (!read.observer.unreadable().empty() &&
      is_binary_data(text, read.observer.unreadable().front().first)) {
    report_binary(report);
    return false;
  }
  report.summary = summarize(read.recipe, threads);
  report.warnings = read.observer.take_warnings();
  report.notes = read_made_notes(text, threads);
  // What is said of the recipe as a whole would be said of only some of it; but a recipe cut
  // within a line was cut off, which is said after its unreadable lines.
  if (!read.observer.unreadable().empty()) {
    report_unreadable(read.observer, text, report);
    const MadeVerdict made = judge_made_recipe(text, report.notes, 0);
    if (made.state == MadeState::cut_off) {
      report.errors.push_back({made.line, std::string(cut_off_code), made.message});
    }
    return false;
  }
  recipe_lints(read.recipe, report.summary, read.observer, report.warnings, threads);
  read.made = judge_made_recipe(text, report.notes, read.recipe.records.size());
  if (read.made.state == MadeState::edited && report.warnings.keep(edited_code)) {
    report.warnings.add({read.made.line, std::string(edited_code), read.made.message});
  }
  sort_by_line(report.warnings.kept());
  return true;
}

}  // namespace

std::optional<ReadRecipe> read_recipe_into(const std::shared_ptr<const ByteBuffer>& bytes,
                                           CheckReport& report, const TextSharing& sharing) {
  ReadRecipe read;
  read.recipe = parse_vok_text(bytes, report.recipe_path, &read.observer, sharing);
  report.stored_size = bytes->size();
  report.text_size = bytes->size();
  if (!judge_read_recipe(bytes->text(), read, report, sharing.threads)) return std::nullopt;
  return read;
}

std::optional<ReadRecipe> read_recipe_into(ByteBuffer stored, const std::string& path,
                                           CheckReport& report, int threads) {
  // The container is known before its text is read, so that the report names it also when
  // it cannot be read.
  report.container = container_of(stored.bytes());
  report.stored_size = stored.size();
  ReadRecipe read;
  ReadRecipeFile file =
      parse_recipe_bytes(std::move(stored), path, report.recipe_path, &read.observer, threads);
  read.recipe = std::move(file.recipe);
  report.text_size = file.file.text->size();
  if (!judge_read_recipe(file.file.text->text(), read, report, threads)) return std::nullopt;
  return read;
}

void verify_into(const ReadRecipe& read, const DiskSet* disks, SequentialFile* image_file,
                 const CheckOptions& options, CheckReport& report) {
  const Recipe& recipe = read.recipe;
  RecordCheck records = check_records(recipe, disks, read.observer, threads_for(options.jobs));
  report.rom_size = records.rom_size;
  report.errors = std::move(records.errors);
  if (read.made.state == MadeState::cut_off) {
    report.errors.push_back({read.made.line, std::string(cut_off_code), read.made.message});
  }
  if (disks != nullptr) {
    report.image = ImageReport{Verdict::not_built, recipe.expected_rom, std::nullopt};
    // The disks are hashed while the image is rebuilt: the image's one stream of SHA-256 is
    // the longest task, and the builders of many small records may take several threads to
    // keep it fed, so it may have all but one thread, the disks all but its lanes and one
    // builder; on one thread, one after the other.
    const int threads = threads_for(options.jobs);
    const int lanes = image_file != nullptr ? 2 : 1;
    const int image_threads = std::max(1, threads - 1);
    const int disk_threads = std::max(1, threads - lanes - 1);
    const auto build = [&] {
      if (records.status != 0) return;
      rebuild_and_compare(recipe, *disks, *records.rom_size, image_file, options, image_threads,
                          report);
    };
    const auto hash_disks = [&] {
      report.disks = verify_disks(recipe, report.summary, options.disk_paths, *disks, disk_threads);
    };
    if (threads == 1) {
      hash_disks();
      build();
    } else {
      parallel_for(2, 2, [&](std::size_t task) { task == 0 ? hash_disks() : build(); });
    }
  }
  report.status = final_status(report, records.status, options.werror);
  // The records there are still rebuilt and judged, but the recipe is not what vok make
  // wrote: 65, as vok apply refuses it before it looks at the records.
  if (read.made.state == MadeState::cut_off && report.status < exit_status::bad_data) {
    report.status = exit_status::bad_data;
  }
}

CheckReport run_check(const CheckOptions& options) {
  CheckReport report;
  report.recipe_path = input_name(options.recipe_path);
  try {
    check_into(options, report);
  } catch (const Failure& failure) {
    report.error = CheckError{failure.status(),          what_went_wrong(failure),
                              path_of(failure, options), 0,
                              failure_line(failure),     false};
    report.status = failure.status();
  } catch (const std::bad_alloc&) {
    report.error =
        CheckError{exit_status::no_memory, "out of memory", "", 0, "vok: out of memory", false};
    report.status = exit_status::no_memory;
  }
  return report;
}

int check_command(const CheckOptions& options) {
  const CheckReport report = run_check(options);
  if (options.json) {
    print_out_verbatim(report_json(report));
  } else {
    print_report_text(report, options.quiet);
  }
  return report.status;
}

}  // namespace vok
