#pragma once

#include <string_view>

namespace vok {

// All console output of a run goes through these, so that the order in which lines were
// issued is the order in which a person at a terminal sees them: standard output is
// buffered (one buffer for every report and trace line) and flushed before anything is
// written to standard error.

// Writes `line` and a line break to standard output.
void print_out(std::string_view line);

// Flushes standard output, then writes `line` and a line break to standard error.
void print_err(std::string_view line);

// Flushes standard output and ends the process with `status`.
[[noreturn]] void exit_run(int status);

}  // namespace vok
