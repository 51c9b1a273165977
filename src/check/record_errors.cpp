#include "check/record_errors.h"

#include <string>

#include "check/build_steps.h"
#include "common/failure.h"

namespace vok {
namespace {

// One stage of apply-vok's run: the errors it adds and the status it ends with.
void stage(RecordCheck& check, Diagnostics&& errors, int status) {
  if (errors.empty()) return;
  if (check.status == 0) check.status = status;
  for (Diagnostic& error : errors) check.errors.push_back(std::move(error));
}

Diagnostics disk_digest_errors(const Recipe& recipe, const LintObserver& observer) {
  Diagnostics errors;
  for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
    if (disk >= 1 && disk <= disk_count) continue;
    errors.push_back({observer.disk_digest_line(disk), "bad_disk_number",
                      "DISK_SHA256: disk number " + std::to_string(disk) + " is outside 1 to 8"});
  }
  return errors;
}

// The assembly's checks of a COPY; records the sizing rejected are not looked at again.
Diagnostics copy_errors(const Recipe& recipe, const DiskSet* disks) {
  Diagnostics errors;
  for (const Record& record : recipe.records) {
    if (record.kind != RecordKind::COPY) continue;
    if (record.rom_off < 0 || record.disk_off < 0 || record.len < 0) continue;
    if (record.d < 1 || record.d > disk_count) {
      errors.push_back({record.line, "bad_disk_number",
                        "COPY: disk number " + std::to_string(record.d) + " is outside 1 to 8"});
      continue;
    }
    if (disks == nullptr || record.len == 0) continue;
    const auto disk_size = static_cast<std::uint64_t>((*disks)[std::size_t(record.d - 1)].size());
    const auto disk_off = static_cast<std::uint64_t>(record.disk_off);
    const auto len = static_cast<std::uint64_t>(record.len);
    if (disk_off <= disk_size && len <= disk_size - disk_off) continue;
    errors.push_back({record.line, "past_disk_end",
                      "COPY: source range runs past the end of disk " + std::to_string(record.d) +
                          ": disk_off " + std::to_string(disk_off) + " + len " +
                          std::to_string(len) + " > disk size " + std::to_string(disk_size) +
                          " bytes"});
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
  check.rom_size = checked_image_size(recipe, size_errors);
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
