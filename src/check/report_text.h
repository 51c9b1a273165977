// `vok check`'s report for people, as lines and printed, with the verdict line of the --image
// file.

#pragma once

#include <string>
#include <vector>

#include "check/report.h"

namespace vok {

enum class ReportStream { out, err };

// One line of the text report, without its line break, and the stream it goes to.
struct ReportLine {
  ReportStream stream = ReportStream::out;
  std::string text;
};

// The lines that print_report_text prints, in order, as they are before the console
// escapes them for a terminal.
std::vector<ReportLine> report_text(const CheckReport& report, bool quiet);

// Prints the report for people: the recipe's summary line, then its warnings and errors on
// standard error in the form compilers use ("recipe.vok:12: warning: ..."), then one verdict
// line per disk that the recipe lists or reads and for the image, in the style of
// `sha256sum -c` ("disk 3 (d3.dsk): OK").
// With `quiet`, only the problems: no summary and no OK or "not built" lines. When the check
// was stopped (`error`), only the warnings and errors for unreadable recipe lines, or else
// the one line that says what stopped it.
void print_report_text(const CheckReport& report, bool quiet);

// The verdict line for the --image file, e.g. "image file (rom.bin): FAILED: first difference at
// 0x1a2b3c (file 0x41, recipe 0x40), written by recipe.vok:57 (COPY from disk 3); ...".
std::string image_file_line(const CheckReport& report, const ImageFileReport& file);

}  // namespace vok
