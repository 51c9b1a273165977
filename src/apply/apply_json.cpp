// `vok apply --json`: the report of one run, and the document that stands for a usage error,
// printed as one JSON document in a fixed field order.

#include <nlohmann/json.hpp>

#include "apply/apply_report.h"
#include "common/container.h"
#include "platform/exit.h"

namespace vok {
namespace {

using json = nlohmann::ordered_json;

// An absent value becomes null instead of a missing key, so a disk or image object has the same
// keys whatever the run found. A value that is present but empty stays "", unlike in text_or_null.
template <typename T>
json optional_value(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// For plain strings, where empty means nothing was recorded: found_as, for one, stays empty unless
// the search found the disk.
json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Keeps the report's order, disk 1 first. A run that fails before the recipe is read has no disk
// entries yet and gives [].
json disks(const ApplyReport& report) {
  json out = json::array();
  for (const ApplyDiskReport& d : report.disks) {
    out.push_back({{"disk", d.disk},
                   {"path", d.path},
                   {"found_as", text_or_null(d.found_as)},
                   {"name", optional_value(d.name)},
                   {"size", optional_value(d.size)},
                   {"status", d.status},
                   {"expected", optional_value(d.expected)},
                   {"actual", optional_value(d.actual)},
                   {"listed_as", d.listed_as != 0 ? json(d.listed_as) : json(nullptr)},
                   {"wrong_kind", text_or_null(d.wrong_kind)}});
  }
  return out;
}

json document_of(const ApplyReport& report) {
  json warnings = json::array();
  for (const ApplyWarning& w : report.warnings) {
    warnings.push_back({{"line", w.line == 0 ? json(nullptr) : json(w.line)},
                        {"code", w.code},
                        {"message", w.message}});
  }
  // Image and error are put in as null to hold their places: ordered_json keeps insertion order,
  // so the assignments below replace the values without moving the keys behind status.
  json document = {{"recipe",
                    {{"path", report.recipe_path},
                     {"container", container_name(report.container)},
                     {"made_by", optional_value(report.made_by)},
                     {"end_line", text_or_null(report.end_line)}}},
                   {"warnings", warnings},
                   {"disks", disks(report)},
                   {"image", nullptr},
                   {"outcome", text_or_null(report.outcome)},
                   {"error", nullptr},
                   {"status", report.status}};
  if (report.image) {
    const ApplyImageReport& image = *report.image;
    // An image refused for its digest, with -o naming a regular file, shows written true and kept
    // false.
    document["image"] = {{"path", image.path},
                         {"status", image.status},
                         {"expected", optional_value(image.expected)},
                         {"actual", optional_value(image.actual)},
                         {"written", image.written},
                         {"kept", image.kept}};
  }
  if (report.error) {
    const ApplyError& error = *report.error;
    document["error"] = {{"status", error.status},
                         {"message", error.message},
                         {"path", text_or_null(error.path)},
                         {"line", error.line == 0 ? json(nullptr) : json(error.line)}};
  }
  return document;
}

}  // namespace

std::string apply_report_json(const ApplyReport& report) {
  // Escapes non-ASCII characters, and replaces invalid UTF-8, which a path may hold, with U+FFFD;
  // the default handler would throw instead.
  return document_of(report).dump(2, ' ', true, json::error_handler_t::replace);
}

std::string apply_usage_error_json(const std::string& message) {
  ApplyReport report;
  report.error = ApplyError{exit_status::usage_or_disk_mismatch, message, "", 0};
  report.status = exit_status::usage_or_disk_mismatch;
  json document = document_of(report);
  // Overwrites the object built from an empty report, keeping the key first.
  document["recipe"] = nullptr;
  return document.dump(2, ' ', true, json::error_handler_t::replace);
}

}  // namespace vok
