// `vok check`'s report as one JSON document, for scripts.

#pragma once

#include <string>

#include "check/report.h"

namespace vok {

// The report as one JSON document (two-space indented, no final line break). Field names are
// stable; see "vok check --json" in README.md. Text that is not valid UTF-8 (a path) has
// its bad bytes replaced by U+FFFD.
std::string report_json(const CheckReport& report);

// The document for a command line that cannot be read (status 2), in the same shape:
// `recipe` null (nothing was read), the lists empty, and `error` {status 2, `message`, path
// and line null}.
std::string usage_error_json(const std::string& message);

}  // namespace vok
