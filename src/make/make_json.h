// `vok make --json`'s summary document, and the one for a failed run.

#pragma once

#include <cstdint>
#include <string>

#include "make/stats.h"

namespace vok {

// `vok make --json`: the summary --stats prints, as one JSON document for standard output
// (two-space indented, every non-ASCII character escaped, no final line break). See "vok
// make --json" in README.md.
std::string make_stats_json(const MakeStats& stats, const std::string& recipe_path,
                            std::uint64_t recipe_size, const std::string& image_path,
                            std::uint64_t image_size);

// The document of a run that failed with `status` (a usage error: 2), in the same shape, the
// summary's fields null.
std::string make_failure_json(int status, const std::string& message);

}  // namespace vok
