// All console output of a run, in the order a person sees it, escaped on a terminal, with the
// progress line's status line; on the platform.

#pragma once

#include <initializer_list>
#include <string_view>

namespace vok {

// All console output of a run goes through these, so that the order in which lines were
// issued is the order in which a person at a terminal sees them: standard output is
// buffered (one buffer for every report and trace line) and flushed before anything is
// written to standard error.
//
// A stream that is a terminal gets each line as escape_for_terminal shows it (controls and
// invisible characters escaped, long lines cut), so that text from a recipe or a path can
// never drive the terminal; a stream that is not a terminal gets the line byte for byte.

// Writes `line` and a line break to standard output.
void print_out(std::string_view line);

// Writes `document` and a line break to standard output byte for byte, also on a terminal:
// for output that is safe to show as it is by its own format (JSON written with every
// control and every non-ASCII character escaped), where escaping or cutting lines would
// make it something else.
void print_out_verbatim(std::string_view document);

// Flushes standard output, then writes `line` and a line break to standard error.
void print_err(std::string_view line);

// print_err of the line that is `pieces` one after the other; off a terminal the pieces are
// written as they are, so that a long line (one that quotes a whole recipe line) is not
// copied to be printed.
void print_err(std::initializer_list<std::string_view> pieces);

// Whether standard error is a terminal: where a progress line may be drawn.
bool stderr_is_terminal();

// Draws `line` on standard error as a status line that the next one replaces: flushes
// standard output, then goes back to the start of the line, clears it and writes `line`
// with no line break. For a terminal only (see stderr_is_terminal); `line` is shown as it is.
void draw_status_line(std::string_view line);

// Removes the status line that draw_status_line drew, so that other output can follow.
void clear_status_line();

// Names the program in the line finish_output prints ("apply-vok" unless set).
void set_program_name(std::string_view name);

// Keeps descriptors 0, 1 and 2 taken: one that was closed is opened on /dev/null for
// reading only, so that no file the run opens lands there (the report would go into it),
// and writes to a closed standard output still fail (EBADF). Call first in main.
void guard_standard_streams();

// Whether standard error is a terminal.
bool standard_error_is_terminal();

// The program's name, as set_program_name set it.
std::string_view program_name();

// Flushes standard output. Returns the errno of the first write to it that failed in the
// run (EIO when the stream only says it failed), or 0.
int flush_standard_output();

}  // namespace vok
