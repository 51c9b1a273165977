#include "check/check.h"

#include <utility>

#include "build/assemble.h"
#include "build/digest.h"
#include "build/disks.h"
#include "check/lint_observer.h"
#include "check/recipe_lints.h"
#include "check/record_errors.h"
#include "check/report_json.h"
#include "check/report_text.h"
#include "common/console.h"
#include "common/file_read.h"
#include "common/input_path.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "common/sequential_file.h"
#include "recipe/reader.h"

namespace vok {
namespace {

// A run that rebuilds an image this large shows its progress on a terminal.
constexpr std::int64_t progress_threshold = std::int64_t{64} << 20;

// Hashes the disks the recipe lists; the others are judged by the records that read them.
std::vector<DiskReport> verify_disks(const Recipe& recipe, const RecipeSummary& summary,
                                     std::span<const std::string> paths, const DiskSet& disks) {
  std::vector<DiskReport> reports;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    DiskReport report;
    report.disk = static_cast<int>(i + 1);
    report.path = paths[i];
    report.records = summary.reads[i];
    const std::string* expected = recipe.expected_disks.find(report.disk);
    if (expected != nullptr) {
      report.expected = *expected;
      report.actual = sha256(disks[i].bytes());
      report.verdict = *report.actual == *expected ? Verdict::ok : Verdict::failed;
    } else {
      report.verdict = report.records != 0 ? Verdict::not_listed : Verdict::not_used;
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

// Builds the image in memory and judges it: against ROM_SHA256, and against the file. The
// image is hashed on another thread while the file is read and compared.
void rebuild_and_compare(const Recipe& recipe, const DiskSet& disks, std::int64_t rom_size,
                         SequentialFile* file, const CheckOptions& options, CheckReport& report) {
  Progress progress(
      !options.quiet && rom_size >= progress_threshold && Progress::stderr_is_terminal(),
      "vok check");
  progress.phase("building", 0);
  const Image image = assemble_image(recipe.records, disks, rom_size, false);
  progress.phase(file != nullptr ? "comparing" : "hashing", file != nullptr ? image.size() : 0);
  std::string digest;
  parallel_for(2, 2, [&](std::size_t task) {
    if (task == 0) {
      digest = sha256(image.bytes());
      return;
    }
    if (file == nullptr) return;
    ImageFileReport compared;
    compared.path = *options.image_path;
    compared.comparison = compare_with_file(*file, image.bytes(), progress);
    progress.phase("hashing", 0);
    if (compared.comparison.first_difference) {
      const Record* writer = writer_of(recipe.records, *compared.comparison.first_difference);
      if (writer != nullptr) compared.writer = *writer;
    }
    report.image_file = std::move(compared);
  });
  ImageReport& judged = *report.image;
  judged.actual = std::move(digest);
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
  if (failed || (werror && (!report.warnings.empty() || !report.warnings.omitted().empty())))
    return 1;
  return 0;
}

}  // namespace

CheckReport run_check(const CheckOptions& options) {
  CheckReport report;
  report.recipe_path = input_name(options.recipe_path);
  LintObserver observer;
  const Recipe recipe = parse_vok_text(read(input_path(options.recipe_path), "recipe").text(),
                                       report.recipe_path, &observer);
  report.summary = summarize(recipe);
  report.warnings = observer.take_warnings();
  recipe_lints(recipe, report.summary, observer, report.warnings);
  sort_by_line(report.warnings.kept());
  // The image file is opened first, so that a wrong path fails before the long work.
  std::optional<SequentialFile> file;
  if (options.image_path) file.emplace(input_path(*options.image_path), "image");
  DiskSet disks;
  if (!options.disk_paths.empty()) {
    std::vector<std::string> paths;
    for (const std::string& path : options.disk_paths) paths.push_back(input_path(path));
    disks = load_disks(paths);
  }
  RecordCheck records =
      check_records(recipe, options.disk_paths.empty() ? nullptr : &disks, observer);
  report.rom_size = records.rom_size;
  report.errors = std::move(records.errors);
  if (!options.disk_paths.empty()) {
    report.image = ImageReport{Verdict::not_built, recipe.expected_rom, std::nullopt};
    // The disks are hashed on one thread while the image is rebuilt on another.
    parallel_for(2, 2, [&](std::size_t task) {
      if (task == 0) {
        report.disks = verify_disks(recipe, report.summary, options.disk_paths, disks);
      } else if (records.status == 0) {
        rebuild_and_compare(recipe, disks, *records.rom_size, file ? &*file : nullptr, options,
                            report);
      }
    });
    disks.check_unchanged(true);  // judged from the bytes that were in the files
  }
  report.status = final_status(report, records.status, options.werror);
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
