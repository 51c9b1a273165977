// Fuzz target: the reports of `vok check`. The input is the recipe; it is checked as `vok
// check` checks it (read with the lints, the records judged, and, when its image is small,
// eight small disks held in memory verified and the image rebuilt), and an image file made
// from the rebuilt image by a rule the input picks (the same bytes, one byte changed, cut
// short, longer) is compared with it. The recipe, disk and image names hold controls,
// C1 controls, invisible characters and bytes that are not UTF-8. Checked:
// - the check throws nothing: with the inputs in memory, every problem is in the report;
// - the JSON report parses, is printable ASCII but for its line breaks (it is shown on a
//   terminal as it is), and gives back the status and every warning and error whole;
// - each line of the text report is one line, and as a terminal shows it (quiet or not) it
//   holds no control, C1 control or invisible character and is well-formed UTF-8.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build/assemble.h"
#include "build/image_size.h"
#include "check/check.h"
#include "check/image_compare.h"
#include "check/report_json.h"
#include "check/report_text.h"
#include "common/byte_buffer.h"
#include "common/terminal_text.h"
#include "fuzz_check.h"

namespace vok::fuzz {
namespace {

// Images above this are checked with the recipe alone, so that the target tests logic, not
// the machine's memory.
constexpr std::int64_t max_image_size = std::int64_t{1} << 20;

constexpr std::string_view recipe_name = "r\x1b[31m\xff.vok";
constexpr std::string_view image_name = "rom\xe2\x80\x8b\xc2\x85.bin";
constexpr std::array<std::string_view, disk_count> disk_names = {"d1.dsk",
                                                                 "d\x1b]0;x\x07 2.dsk",
                                                                 "d\xc2\x9b"
                                                                 "3.dsk",
                                                                 "d\xff"
                                                                 "4.dsk",
                                                                 "d\xe2\x80\xae"
                                                                 "5.dsk",
                                                                 "d\xef\xbb\xbf"
                                                                 "6.dsk",
                                                                 "d\t7.dsk",
                                                                 "d\x7f"
                                                                 "8.dsk"};

// Disk n has disk_sizes[n - 1] bytes; no two disks hold the same bytes.
constexpr std::array<std::size_t, disk_count> disk_sizes = {0, 1, 2, 3, 16, 255, 256, 1000};

const DiskSet& disks() {
  static const DiskSet set = [] {
    DiskSet made;
    for (std::size_t n = 0; n < disk_count; ++n) {
      std::vector<std::uint8_t> bytes(disk_sizes[n]);
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + n * 31 + 1);
      }
      made[n] = ByteBuffer::copy_of(bytes);
    }
    return made;
  }();
  return set;
}

std::uint32_t hash_of(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return hash;
}

// The comparison of `file` with `image`, byte by byte.
FileComparison compared(std::span<const std::uint8_t> file, std::span<const std::uint8_t> image) {
  FileComparison c;
  c.file_size = file.size();
  c.image_size = image.size();
  for (std::size_t i = 0; i < std::min(file.size(), image.size()); ++i) {
    if (file[i] == image[i]) continue;
    if (!c.first_difference) {
      c.first_difference = i;
      c.file_byte = file[i];
      c.image_byte = image[i];
    }
    ++c.differing_bytes;
  }
  return c;
}

// An image file made from `image` by the rule `choice` picks, compared with it; none for
// one choice in five.
std::optional<ImageFileReport> image_file(const Recipe& recipe, std::span<const std::uint8_t> image,
                                          std::uint32_t choice) {
  std::vector<std::uint8_t> file(image.begin(), image.end());
  const std::size_t at = file.empty() ? 0 : (choice >> 8) % file.size();
  switch (choice % 5) {
    case 0:
      return std::nullopt;
    case 1:
      break;
    case 2:
      if (!file.empty()) file[at] ^= static_cast<std::uint8_t>(1 + (choice >> 16) % 255);
      break;
    case 3:
      file.resize(at);
      break;
    case 4:
      file.resize(file.size() + 1 + (choice >> 16) % 3, 0xA5);
      break;
  }
  ImageFileReport report;
  report.path = image_name;
  report.comparison = compared(file, image);
  // A device read only so far: the file goes on past the image.
  if (choice % 5 == 4 && (choice >> 24) % 2 == 1) report.comparison.file_size_known = false;
  if (report.comparison.first_difference) {
    const Record* writer = writer_of(recipe.records, *report.comparison.first_difference);
    if (writer != nullptr) report.writer = *writer;
  }
  return report;
}

// The report of `vok check` on `bytes`, with the disks when the image is small enough.
CheckReport check_recipe(std::string_view bytes) {
  CheckReport report;
  report.recipe_path = recipe_name;
  CheckOptions options;
  options.recipe_path = recipe_name;
  options.werror = hash_of(bytes) % 2 == 1;
  try {
    const std::optional<ReadRecipe> read =
        read_recipe_into(std::make_shared<const ByteBuffer>(ByteBuffer::copy_of(bytes)), report);
    if (!read) return report;
    bool small = false;
    try {
      small = compute_image_size(read->recipe.records) <= max_image_size;
    } catch (const Failure&) {
      small = true;  // the check lists the records that cannot be sized, and builds nothing
    }
    if (small) options.disk_paths.assign(disk_names.begin(), disk_names.end());
    verify_into(*read, small ? &disks() : nullptr, nullptr, options, report);
    if (report.image && report.image->verdict != Verdict::not_built) {
      const Image image = assemble_image(read->recipe.records, disks(), *report.rom_size, {});
      report.image_file = image_file(read->recipe, image.bytes(), hash_of(bytes) >> 1);
      if (report.image_file && !report.image_file->comparison.equal() && report.status == 0) {
        report.status = 1;
      }
    }
  } catch (const Failure&) {
    check(false, "with its inputs in memory, the check throws no failure");
  }
  return report;
}

// The code point that starts at `at` in `text`, and its length; {-1, 1} for an ill-formed
// sequence.
std::pair<std::int32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || at + length > text.size()) return {-1, 1};
  std::int32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  const std::int32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {cp, length};
}

// Characters a terminal obeys or shows as nothing: the controls, and the format characters
// among them that reorder or hide text.
bool unsafe_on_terminal(std::int32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD || cp == 0x061C || cp == 0x180E ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0xE0001 || (cp >= 0xE0020 && cp <= 0xE007F);
}

void check_text(const CheckReport& report) {
  for (const bool quiet : {false, true}) {
    for (const ReportLine& line : report_text(report, quiet)) {
      check(line.text.find_first_of("\n\r") == std::string::npos,
            "each line of the text report is one line");
      const std::string shown = escape_for_terminal(line.text);
      for (std::size_t at = 0; at < shown.size();) {
        const auto [cp, length] = code_point_at(shown, at);
        check(cp >= 0, "a line shown on a terminal is well-formed UTF-8");
        check(!unsafe_on_terminal(cp), "a line shown on a terminal holds no control");
        at += length;
      }
    }
  }
}

void check_diagnostics(const nlohmann::json& listed, const Diagnostics& diagnostics) {
  check(listed.is_array() && listed.size() == diagnostics.size(),
        "the JSON report lists every diagnostic");
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const Diagnostic& d = diagnostics[i];
    const nlohmann::json& entry = listed[i];
    check(entry["code"] == d.code, "a diagnostic's code is given back");
    check(entry["message"] == d.message, "a diagnostic's message is given back whole");
    check(d.line == 0 ? entry["line"].is_null() : entry["line"] == d.line,
          "a diagnostic's line is given back");
  }
}

void check_json(const CheckReport& report) {
  const std::string document = report_json(report);
  check(std::all_of(document.begin(), document.end(),
                    [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }),
        "the JSON report is printable ASCII");
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(document);
  } catch (const nlohmann::json::exception&) {
    check(false, "the JSON report parses");
  }
  check(parsed["status"] == report.status, "the JSON report gives the status");
  check_diagnostics(parsed["warnings"], report.warnings.kept());
  check_diagnostics(parsed["errors"], report.errors);
  check(parsed["error"].is_null() == !report.error, "the JSON report says what stopped the check");
  if (report.error) {
    check(parsed["error"]["message"] == report.error->message,
          "the message of what stopped the check is given back whole");
  }
}

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vok::fuzz;
  const vok::CheckReport report =
      check_recipe(std::string_view(reinterpret_cast<const char*>(data), size));
  check_json(report);
  check_text(report);
  return 0;
}
