// The report of one `vok apply` run, kept for its --json document.

#pragma once

// What one `vok apply` found and did, kept for `--json`, which prints it as one document on
// standard output in place of the verdict lines (see "vok apply --json" in README.md).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/container.h"

namespace vok {

struct ApplyDiskReport {
  int disk = 0;      // 1 to 8
  std::string path;  // as given
  // The file found for the disk by a search, when one ran; else empty.
  std::string found_as;
  std::optional<std::string> name;    // the file name the recipe's notes give the disk
  std::optional<std::uint64_t> size;  // the size they give it
  std::string status = "not listed";  // "ok", "failed", "not listed"
  std::optional<std::string> expected;
  std::optional<std::string> actual;
  std::int64_t listed_as = 0;  // a failed disk whose digest is listed for that disk, else 0
  std::string wrong_kind;      // "disk", "image", "xz", "zstd", "gzip", or empty
};

struct ApplyWarning {
  std::uint64_t line = 0;  // 0: about the run as a whole
  std::string code;        // "edited_after_make", "kept_mismatch"
  std::string message;
};

struct ApplyImageReport {
  std::string path;
  std::string status = "not built";  // "ok", "failed", "not listed", "not built"
  std::optional<std::string> expected;
  std::optional<std::string> actual;
  bool written = false;  // bytes went to the output (a temporary file, a device, a stream)
  bool kept = false;     // the image stands under the output's name (or went to its stream)
};

struct ApplyError {
  int status = 0;
  std::string message;     // without the program's name or the site
  std::string path;        // the input it is about, or empty
  std::uint64_t line = 0;  // the recipe line it is about, or 0
};

struct ApplyReport {
  std::string recipe_path;
  Container container = Container::none;  // what the recipe file kept its text in
  std::optional<std::string> made_by;     // the version the maker line gives
  std::string end_line;                   // "whole", "edited", "missing", or empty: no notes
  std::vector<ApplyWarning> warnings;
  std::vector<ApplyDiskReport> disks;  // disks 1 to 8 once loaded, else empty
  std::optional<ApplyImageReport> image;
  std::string outcome;  // the line that tells why the run ended as it did, or empty
  std::optional<ApplyError> error;
  int status = 0;
};

// The report as one JSON document (two-space indented, every non-ASCII character escaped, no
// final line break).
std::string apply_report_json(const ApplyReport& report);

// The document for a command line that cannot be read: status 2, `message` as `error`.
std::string apply_usage_error_json(const std::string& message);

}  // namespace vok
