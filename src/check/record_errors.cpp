// What would stop apply-vok after the reader, found stage by stage as apply-vok finds it,
// every offending record listed with the build's own messages and statuses.

#include "check/record_errors.h"

#include <string>
#include <utility>

#include "build/image_size.h"
#include "build/record_rules.h"
#include "common/failure.h"

namespace vok {
namespace {

// One stage of apply-vok's run: the errors it adds and the status it ends with.
void stage(RecordCheck& check, Diagnostics&& errors, int status) {
  if (errors.empty()) return;
  if (check.status == 0) check.status = status;
  for (Diagnostic& error : errors) check.errors.push_back(std::move(error));
}

// The kind of each record error in the report, by what is wrong.
const char* error_code(RecordProblem problem) {
  switch (problem) {
    case RecordProblem::disk_outside:
      return "bad_disk_number";
    case RecordProblem::past_disk_end:
      return "past_disk_end";
    default:
      return "bad_record";
  }
}

// One record error in the report, with the build's message.
void add_error(Diagnostics& errors, const Record& record, RecordProblem problem,
               const DiskSet* disks) {
  errors.push_back(
      {record.line, error_code(problem), std::move(record_fault(record, problem, disks).message)});
}

Diagnostics disk_digest_errors(const Recipe& recipe, const LintObserver& observer) {
  Diagnostics errors;
  for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
    if (std::optional<std::string> fault = disk_number_fault(disk, "DISK_SHA256")) {
      errors.push_back({observer.disk_digest_line(disk), "bad_disk_number", std::move(*fault)});
    }
  }
  return errors;
}

// The sizing's verdict on every record: the image size, or nullopt with each record it stops
// on in `errors`.
std::optional<std::int64_t> image_size(const Recipe& recipe, Diagnostics& errors) {
  for (const Record& record : recipe.records) {
    const RecordProblem problem = size_problem(record);
    if (problem != RecordProblem::none) add_error(errors, record, problem, nullptr);
  }
  if (!errors.empty()) return std::nullopt;
  return compute_image_size(recipe.records);
}

// The assembly's verdict on each COPY; records the sizing rejected for a negative field are
// not looked at again.
Diagnostics copy_errors(const Recipe& recipe, const DiskSet* disks) {
  Diagnostics errors;
  for (const Record& record : recipe.records) {
    if (size_problem(record) == RecordProblem::negative_field) continue;
    const RecordProblem problem = source_problem(record, disks);
    if (problem != RecordProblem::none) add_error(errors, record, problem, disks);
  }
  return errors;
}

}  // namespace

RecordCheck check_records(const Recipe& recipe, const DiskSet* disks,
                          const LintObserver& observer) {
  RecordCheck check;
  if (recipe.records.empty()) {
    stage(check, {{0, "no_records", "no records; nothing to build"}},
          exit_status::nothing_to_build);
  }
  stage(check, disk_digest_errors(recipe, observer), exit_status::bad_data);
  Diagnostics size_errors;
  check.rom_size = image_size(recipe, size_errors);
  stage(check, std::move(size_errors), exit_status::bad_data);
  if (check.rom_size == 0 && !recipe.records.empty()) {
    stage(check, {{0, "empty_image", "the records size the image to 0 bytes; nothing to build"}},
          exit_status::nothing_to_build);
  }
  stage(check, copy_errors(recipe, disks), exit_status::bad_data);
  sort_by_line(check.errors);
  return check;
}

}  // namespace vok
