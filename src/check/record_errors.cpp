// What would stop apply-vok after the reader, found stage by stage as apply-vok finds it,
// every offending record listed with the build's own messages and statuses; the records
// judged in one pass, a chunk a thread.

#include "check/record_errors.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "build/record_chunks.h"
#include "build/record_rules.h"
#include "common/failure.h"
#include "common/parallel.h"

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

// What the sizing and the assembly find in a chunk of records: the problems of each, in
// record order (the assembly's only for records without a negative field, which the sizing
// rejected already), and the end that the records the sizing accepts reach.
struct Judged {
  std::vector<std::pair<std::size_t, RecordProblem>> sizing;
  std::vector<std::pair<std::size_t, RecordProblem>> assembly;
  std::int64_t end = 0;
};

std::vector<Judged> judge_records(std::span<const Record> records, const DiskSet* disks,
                                  int threads) {
  const RecordChunks chunks(records.size(), threads);
  std::vector<Judged> judged(chunks.size());
  parallel_for(chunks.size(), threads, [&](std::size_t chunk) {
    Judged& part = judged[chunk];
    for (std::size_t i = chunks.begin(chunk); i < chunks.end(chunk); ++i) {
      const Record& record = records[i];
      const RecordProblem sizing = size_problem(record);
      if (sizing == RecordProblem::none) {
        part.end = std::max(part.end, record.rom_off + record.len);
      } else {
        part.sizing.emplace_back(i, sizing);
      }
      if (sizing == RecordProblem::negative_field) continue;
      const RecordProblem assembly = source_problem(record, disks);
      if (assembly != RecordProblem::none) part.assembly.emplace_back(i, assembly);
    }
  });
  return judged;
}

// The sizing's verdict on every record: the image size (what compute_image_size gives), or
// nullopt with each record it stops on in `errors`.
std::optional<std::int64_t> image_size(std::span<const Record> records,
                                       const std::vector<Judged>& judged, Diagnostics& errors) {
  std::int64_t size = 0;
  for (const Judged& part : judged) {
    for (const auto& [index, problem] : part.sizing) {
      add_error(errors, records[index], problem, nullptr);
    }
    size = std::max(size, part.end);
  }
  if (!errors.empty()) return std::nullopt;
  return size;
}

// The assembly's verdict on each COPY.
Diagnostics copy_errors(std::span<const Record> records, const std::vector<Judged>& judged,
                        const DiskSet* disks) {
  Diagnostics errors;
  for (const Judged& part : judged) {
    for (const auto& [index, problem] : part.assembly) {
      add_error(errors, records[index], problem, disks);
    }
  }
  return errors;
}

}  // namespace

RecordCheck check_records(const Recipe& recipe, const DiskSet* disks, const LintObserver& observer,
                          int threads) {
  const std::span<const Record> records = recipe.records;
  const std::vector<Judged> judged = judge_records(records, disks, threads);
  RecordCheck check;
  if (recipe.records.empty()) {
    stage(check, {{0, "no_records", "no records; nothing to build"}},
          exit_status::nothing_to_build);
  }
  stage(check, disk_digest_errors(recipe, observer), exit_status::bad_data);
  Diagnostics size_errors;
  check.rom_size = image_size(records, judged, size_errors);
  stage(check, std::move(size_errors), exit_status::bad_data);
  if (check.rom_size == 0 && !recipe.records.empty()) {
    stage(check, {{0, "empty_image", "the records size the image to 0 bytes; nothing to build"}},
          exit_status::nothing_to_build);
  }
  stage(check, copy_errors(records, judged, disks), exit_status::bad_data);
  sort_by_line(check.errors);
  return check;
}

}  // namespace vok
