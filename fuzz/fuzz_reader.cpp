// Fuzz target: the recipe reader on arbitrary bytes. A vok::Failure is an accepted end;
// a crash, a sanitizer report, another exception or a broken check below is a finding.

#include <cstddef>
#include <cstdint>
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

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const vok::Recipe recipe = vok::parse_vok_text(bytes, vok::fuzz::source);
    vok::fuzz::check_recipe(recipe);
  } catch (const vok::Failure& failure) {
    vok::fuzz::check_recipe_failure(failure);
  }
  return 0;
}
