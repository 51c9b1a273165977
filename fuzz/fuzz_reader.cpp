// Fuzz target: the recipe reader on arbitrary bytes. A vok::Failure is an accepted end;
// a crash, a sanitizer report, another exception or a broken check below is a finding.
// Each input is read twice, with the one-pass reader of common record lines and by the
// full grammar alone, and both must give the same recipe or the same failure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "recipe/reader.h"

namespace vok::fuzz {
namespace {

// What a recipe that was read must look like: records in the order of their lines, each
// LITERAL holding its bytes.
void check_recipe(const Recipe& recipe) {
  std::uint64_t previous_line = 0;
  for (const Record& record : recipe.records) {
    check(record.line > previous_line, "records have growing line numbers");
    previous_line = record.line;
    if (record.kind == RecordKind::LITERAL) {
      check(record.len >= 0, "a LITERAL has a length of 0 or more");
      check(record.len == 0 || record.literal != nullptr, "a LITERAL holds its bytes");
    }
  }
  for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
    check(!digest.empty(), "a disk digest is never empty");
  }
  check(!recipe.expected_rom || !recipe.expected_rom->empty(), "an image digest is never empty");
}

bool same_record(const Record& a, const Record& b) {
  return a.kind == b.kind && a.line == b.line && a.rom_off == b.rom_off && a.d == b.d &&
         a.disk_off == b.disk_off && a.len == b.len && a.byte == b.byte &&
         (a.kind != RecordKind::LITERAL || std::ranges::equal(a.data(), b.data()));
}

void check_same_recipe(const Recipe& a, const Recipe& b) {
  check(a.expected_rom == b.expected_rom, "both paths give the same image digest");
  check(a.expected_disks.entries() == b.expected_disks.entries(),
        "both paths give the same disk digests");
  check(std::ranges::equal(a.records, b.records, same_record), "both paths give the same records");
}

// A recipe, or the failure's status and message.
struct Outcome {
  std::optional<Recipe> recipe;
  int status = 0;
  std::string message;
};

Outcome read_by(std::string_view bytes, LinePath path) {
  Outcome outcome;
  try {
    outcome.recipe = parse_vok_text(bytes, source, nullptr, path);
    check_recipe(*outcome.recipe);
  } catch (const Failure& failure) {
    check_recipe_failure(failure);
    outcome.status = failure.status();
    outcome.message = failure.message();
  }
  return outcome;
}

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vok::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Outcome common = read_by(bytes, vok::LinePath::common_shapes_first);
  const Outcome full = read_by(bytes, vok::LinePath::full_grammar);
  check(common.recipe.has_value() == full.recipe.has_value(), "both paths accept the same recipes");
  if (common.recipe) {
    check_same_recipe(*common.recipe, *full.recipe);
  } else {
    check(common.status == full.status && common.message == full.message,
          "both paths fail with the same status and message");
  }
  return 0;
}
