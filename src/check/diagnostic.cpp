// The order of `vok check`'s findings by line, and the cap on how many of one code are kept
// whole.

#include "check/diagnostic.h"

#include <algorithm>

#include "common/terminal_text.h"

namespace vok {

void sort_by_line(Diagnostics& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     // Line 0 (the whole recipe) sorts after every numbered line.
                     return a.line - 1 < b.line - 1;
                   });
}

bool DiagnosticList::keep(std::string_view code) {
  auto tally = std::find_if(tallies_.begin(), tallies_.end(),
                            [&](const Tally& t) { return t.code == code; });
  if (tally == tallies_.end()) tally = tallies_.insert(tallies_.end(), {std::string(code), 0});
  if (tally->kept < kept_per_code) {
    ++tally->kept;
    return true;
  }
  auto omitted = std::find_if(omitted_.begin(), omitted_.end(),
                              [&](const OmittedDiagnostics& o) { return o.code == code; });
  if (omitted == omitted_.end()) {
    omitted = omitted_.insert(omitted_.end(), {std::string(code), 0});
  }
  ++omitted->count;
  return false;
}

std::string excerpt(std::string_view text) { return cut_quoted(text, 0, text.size()); }

std::string quoted_excerpt(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += text;
  quoted += '\'';
  // Starting at 1 and leaving out the last quote keeps both quotes outside the part that may be
  // cut.
  return cut_quoted(quoted, 1, text.size());
}

}  // namespace vok
