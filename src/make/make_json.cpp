// `vok make --json`: the summary as one JSON document, and the document of a failed run in the
// same shape.

#include "make/make_json.h"

#include <nlohmann/json.hpp>

namespace vok {
namespace {

using json = nlohmann::ordered_json;

// The slots follow RecordKind's order, 0 copy, 1 literal, 2 rle, so reordering that enum would
// mislabel these counts. Taking the array by reference makes the compiler refuse one of another
// length.
json kinds(const std::uint64_t (&values)[3]) {
  return {{"copy", values[0]}, {"literal", values[1]}, {"rle", values[2]}};
}

// An ordered_json keeps keys as first inserted, so this list fixes the order of the output: later
// assignments replace values in place. Whatever a caller leaves unset stays null, and status stays
// 0.
json empty_document() {
  return {{"recipe", nullptr}, {"image", nullptr}, {"index", nullptr},
          {"phases", nullptr}, {"error", nullptr}, {"status", 0}};
}

// The replace handler matters for paths: with the default one, a byte that is not valid UTF-8
// would make dump throw; here it becomes U+FFFD, written as an escape.
std::string dumped(const json& document) {
  return document.dump(2, ' ', true, json::error_handler_t::replace);
}

}  // namespace

std::string make_stats_json(const MakeStats& stats, const std::string& recipe_path,
                            std::uint64_t recipe_size, const std::string& image_path,
                            std::uint64_t image_size) {
  json document = empty_document();
  // Outside a container written_size repeats recipe_size, and an estimate of 0 becomes null, since
  // 0 means none was made.
  document["recipe"] = {
      {"path", recipe_path},
      {"size", recipe_size},
      {"container", container_name(stats.container)},
      {"written_size", stats.container == Container::none ? recipe_size : stats.written_size},
      {"records", kinds(stats.tally.count)},
      {"placed", kinds(stats.tally.placed)},
      {"estimated_packed",
       stats.estimated_packed != 0 ? json(stats.estimated_packed) : json(nullptr)}};
  document["image"] = {{"path", image_path}, {"size", image_size}};
  document["index"] = {{"stride", stats.stride},
                       {"image_step", stats.image_step},
                       {"guaranteed_match", stats.guaranteed_match},
                       {"memory", stats.index_memory}};
  // Starting from an object makes a run without phases print {} rather than null. Phases are keyed
  // by name, so a repeated name would keep only its last time.
  json phases = json::object();
  for (const auto& [name, seconds] : stats.phases) phases[name] = seconds;
  document["phases"] = phases;
  return dumped(document);
}

std::string make_failure_json(int status, const std::string& message) {
  json document = empty_document();
  document["error"] = {{"status", status}, {"message", message}};
  document["status"] = status;
  return dumped(document);
}

}  // namespace vok
