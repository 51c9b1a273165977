// Fuzz target: the reader on threads against the reading in one piece, on arbitrary bytes.
// Each input is read whole, then cut at its line feeds into pieces of a size taken from its
// bytes (a piece a line up to a few large ones) and read side by side (TextSharing) on 2 to
// 5 threads, three ways: plainly, with the LintObserver of `vok check` (which reads on after
// an unreadable line, up to 20), and as `vok check` reports it. Each way must give the same
// recipe (records, line numbers, data, digests and the lines that named them) or the same
// failure, the same warnings and unreadable lines, and the same JSON report.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "check/check.h"
#include "check/lint_observer.h"
#include "check/report_json.h"
#include "common/byte_buffer.h"
#include "fuzz_check.h"
#include "recipe/reader.h"

namespace vok::fuzz {
namespace {

// Everything a reading gives, as one string: the recipe, or the failure's status, message
// and parts; with an observer, what it heard.
std::string read_with(std::string_view bytes, const TextSharing& sharing, LintObserver* observer) {
  std::string out;
  try {
    const Recipe recipe =
        parse_vok_text(bytes, source, observer, LinePath::common_shapes_first, 1, sharing);
    out = "rom " + recipe.expected_rom.value_or("-") + "\n";
    for (std::size_t i = 0; i < recipe.expected_disks.size(); ++i) {
      const auto& [disk, digest] = recipe.expected_disks.entries()[i];
      out += "disk " + std::to_string(disk) + " " + digest + " " +
             std::to_string(recipe.expected_disks.line_of(i)) + "\n";
    }
    for (const Record& r : recipe.records) {
      out += std::to_string(r.line) + " " + kind_name(r.kind) + " " + std::to_string(r.rom_off) +
             " " + std::to_string(r.d) + " " + std::to_string(r.disk_off) + " " +
             std::to_string(r.len) + " " + std::to_string(r.byte);
      if (r.kind == RecordKind::LITERAL) {
        out += " ";
        out.append(reinterpret_cast<const char*>(r.data().data()), r.data().size());
      }
      out += "\n";
    }
  } catch (const Failure& failure) {
    out = "failure " + std::to_string(failure.status()) + " " + failure.message() + " " +
          std::to_string(failure.site_size()) + " " + std::to_string(failure.quote_at());
  }
  if (observer == nullptr) return out;
  for (const Diagnostic& warning : observer->warnings().kept()) {
    out += std::to_string(warning.line) + " " + warning.code + " " + warning.message + "\n";
  }
  for (const OmittedDiagnostics& omitted : observer->warnings().omitted()) {
    out += "omitted " + omitted.code + " " + std::to_string(omitted.count) + "\n";
  }
  for (const auto& [line, failure] : observer->unreadable()) {
    out += "unreadable " + std::to_string(line) + " " + failure.message() + "\n";
  }
  out += "stopped " + std::to_string(observer->stopped_at()) + " image " +
         std::to_string(observer->image_digest_line()) + "\n";
  return out;
}

std::string report_of(std::string_view bytes, const TextSharing& sharing) {
  CheckReport report;
  report.recipe_path = "r.vok";
  CheckOptions options;
  options.recipe_path = "r.vok";
  try {
    const std::optional<ReadRecipe> read = read_recipe_into(
        std::make_shared<const ByteBuffer>(ByteBuffer::copy_of(bytes)), report, sharing);
    if (read) verify_into(*read, nullptr, nullptr, options, report);
  } catch (const Failure&) {
    check(false, "with its recipe in memory and no disks, the check throws no failure");
  }
  return report_json(report);
}

std::uint32_t hash_of(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return hash;
}

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vok::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint32_t hash = hash_of(bytes);
  const vok::TextSharing sharing{2 + static_cast<int>(hash % 4),
                                 1 + (hash >> 2) % std::max<std::size_t>(1, size / 2)};
  check(read_with(bytes, sharing, nullptr) == read_with(bytes, {}, nullptr),
        "the reader on threads gives the recipe or failure of a reading in one piece");
  vok::LintObserver whole;
  vok::LintObserver shared;
  check(read_with(bytes, sharing, &shared) == read_with(bytes, {}, &whole),
        "the linting reader on threads gives what it gives in one piece");
  check(report_of(bytes, sharing) == report_of(bytes, {}),
        "vok check's report is the same with the recipe read on threads");
  return 0;
}
