// `vok check --json`: the report as one JSON document with stable field names in a fixed
// order, and the document for a usage error.

#include "check/report_json.h"

#include <nlohmann/json.hpp>

#include "common/exit_status.h"

namespace vok {
namespace {

// Fields keep the order in which they are set, so the document reads top-down like the text.
using json = nlohmann::ordered_json;

// An absent value becomes null instead of a missing key, so scripts find the same keys in every
// document. An empty string that is present stays "" and isn't turned into null.
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json diagnostics(const Diagnostics& list) {
  // Starting from an explicit array makes an empty list print as [] and not as null, which is what
  // a default json value holds.
  json out = json::array();
  for (const Diagnostic& d : list) {
    out.push_back({{"line", d.line == 0 ? json(nullptr) : json(d.line)},
                   {"code", d.code},
                   {"message", d.message}});
  }
  return out;
}

// {"code": count, ...} for the warnings beyond those listed whole.
json omitted(const std::vector<OmittedDiagnostics>& list) {
  // Starts as an object so that nothing omitted prints as {}. The code is the key, so a second
  // entry with the same code would replace the first count, not add to it.
  json out = json::object();
  for (const OmittedDiagnostics& o : list) out[o.code] = o.count;
  return out;
}

json recipe(const CheckReport& report) {
  const RecipeSummary& s = report.summary;
  json disks_read = json::array();
  // Reads are indexed from 0 while disks are numbered from 1: a count in reads[2] is listed as
  // disk 3.
  for (std::size_t i = 0; i < s.reads.size(); ++i) {
    if (s.reads[i] != 0) disks_read.push_back(i + 1);
  }
  const MadeNotes& notes = report.notes;
  // Stays null when the notes name no image, so name and size are present together or not at all.
  json image = nullptr;
  if (notes.image) image = {{"name", notes.image->name}, {"size", notes.image->size}};
  return {{"path", report.recipe_path},
          {"container", container_name(report.container)},
          {"stored_size", report.stored_size},
          {"text_size", report.text_size},
          {"records", s.records},
          {"copy", s.copy},
          {"literal", s.literal},
          {"rle", s.rle},
          {"image_size", report.rom_size ? json(*report.rom_size) : json(nullptr)},
          {"disks_read", disks_read},
          {"made_by", optional_text(notes.maker_version)},
          {"image", image}};
}

// One object per reported disk, in report order, and [] for a check of the recipe alone. The
// sentinels of DiskReport (0 in listed_as, an empty wrong_kind) become null here.
json disks(const CheckReport& report) {
  json out = json::array();
  for (const DiskReport& d : report.disks) {
    // Looked up by disk number, not by position in the notes. The pointer is null for a disk the
    // notes don't mention, hence the test before each use.
    const NotedDisk* noted = report.notes.noted(d.disk);
    const json name = noted != nullptr ? json(noted->file.name) : json(nullptr);
    const json size = noted != nullptr ? json(noted->file.size) : json(nullptr);
    out.push_back({{"disk", d.disk},
                   {"path", d.path},
                   {"name", name},
                   {"size", size},
                   {"status", verdict_name(d.verdict)},
                   {"expected", optional_text(d.expected)},
                   {"actual", optional_text(d.actual)},
                   {"records", d.records},
                   {"listed_as", d.listed_as != 0 ? json(d.listed_as) : json(nullptr)},
                   {"wrong_kind", d.wrong_kind.empty() ? json(nullptr) : json(d.wrong_kind)},

                   {"found_as", optional_text(d.found_as)}});
  }
  return out;
}

// Null means that no record wrote the byte. The "disk" key is added for COPY alone; for the other
// kinds it is left out, not set to null.
json writer(const std::optional<Record>& record) {
  if (!record) return nullptr;
  json out = {{"line", record->line}, {"kind", kind_name(record->kind)}};
  if (record->kind == RecordKind::COPY) out["disk"] = record->d;
  return out;
}

json image_file(const ImageFileReport& file) {
  const FileComparison& c = file.comparison;
  // Remains null when no differing byte was found, which can go with a "failed" status if the two
  // sizes differ.
  json first = nullptr;
  if (c.first_difference) {
    first = {{"offset", *c.first_difference},
             {"file_byte", c.file_byte},
             {"image_byte", c.image_byte},
             {"record", writer(file.writer)}};
  }
  // With size_known false, "size" is only how far the file was read, a lower bound and not its
  // length.
  return {{"path", file.path},          {"status", c.equal() ? "ok" : "failed"},
          {"size", c.file_size},        {"size_known", c.file_size_known},
          {"image_size", c.image_size}, {"differing_bytes", c.differing_bytes},
          {"first_difference", first}};
}

// Every top-level key is set here, the optional ones as null. Later assignments then replace a
// value in place and the key keeps its position; a key first added further down would land after
// "status".
json document_of(const CheckReport& report) {
  json document = {{"recipe", recipe(report)},
                   {"warnings", diagnostics(report.warnings.kept())},
                   {"warnings_not_shown", omitted(report.warnings.omitted())},
                   {"errors", diagnostics(report.errors)},
                   {"disks", disks(report)},
                   {"built_image", nullptr},
                   {"image_file", nullptr},
                   {"error", nullptr},
                   {"status", report.status}};
  if (report.error) {
    const CheckError& error = *report.error;
    document["error"] = {{"status", error.status},
                         {"message", error.message},
                         {"path", error.path.empty() ? json(nullptr) : json(error.path)},
                         {"line", error.line == 0 ? json(nullptr) : json(error.line)}};
  }
  if (report.image) {
    document["built_image"] = {{"status", verdict_name(report.image->verdict)},
                               {"expected", optional_text(report.image->expected)},
                               {"actual", optional_text(report.image->actual)}};
  }
  if (report.image_file) document["image_file"] = image_file(*report.image_file);
  // Fills the same "image_file" key as the byte comparison above, for a check without disks. If
  // both were present, this one would replace the other.
  if (report.image_digest) {
    const ImageDigestReport& file = *report.image_digest;
    // The status has three outcomes: "failed" when ok is false, "ok" when it is true and a digest
    // or a size was there to compare with, "not listed" when it is true with neither. No bytes
    // were compared with a rebuilt image, so the difference fields are null.
    document["image_file"] = {
        {"path", file.path},
        {"status",
         file.ok ? (file.expected || file.expected_size ? "ok" : "not listed") : "failed"},
        {"size", file.size},
        {"size_known", true},
        {"image_size", file.expected_size ? json(*file.expected_size) : json(nullptr)},
        {"expected", optional_text(file.expected)},
        {"actual", file.actual},
        {"differing_bytes", nullptr},
        {"first_difference", nullptr}};
  }
  return document;
}

// Every control and every non-ASCII character escaped: the document is safe to show on a
// terminal as it is, and is printed so.
std::string dumped(const json& document) {
  // The replace handler matters for paths with invalid UTF-8: the library's default handler throws
  // on them, and the whole report would be lost.
  return document.dump(2, ' ', true, json::error_handler_t::replace);
}

}  // namespace

std::string report_json(const CheckReport& report) { return dumped(document_of(report)); }

std::string usage_error_json(const std::string& message) {
  CheckReport report;
  report.error = CheckError{exit_status::usage_or_disk_mismatch, message, "", 0, "", false};
  report.status = exit_status::usage_or_disk_mismatch;
  json document = document_of(report);
  // An empty CheckReport would otherwise show a recipe with an empty path and zero counts, as if
  // one had been read. Assigning to the existing key keeps it first.
  document["recipe"] = nullptr;
  return dumped(document);
}

}  // namespace vok
