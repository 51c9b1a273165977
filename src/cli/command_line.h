// apply-vok's command line turned into the options of one build; declared with CLI11 in
// command_line.cpp, linked by apply-vok alone.

#pragma once

#include "common/build_options.h"

namespace vok {

// Turns the process arguments into the options of one build. Opens no file and tests no
// path. A help request prints the help on standard output and ends the process with status
// 0; a usage error prints the usage summary and "<program>: error: <what>; try '<program>
// --help'" on standard error and ends the process with status 2. Of several usage errors the
// line names an unknown option first, then a misused option, then a wrong count of paths.
BuildOptions parse_command_line(int argc, const char* const* argv);

}  // namespace vok
