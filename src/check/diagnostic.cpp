#include "check/diagnostic.h"

#include <algorithm>

namespace vok {

void sort_by_line(Diagnostics& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     // Line 0 (the whole recipe) sorts after every numbered line.
                     return a.line - 1 < b.line - 1;
                   });
}

std::string excerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string quoted_excerpt(std::string_view text, std::size_t limit) {
  std::string quoted(1, '\'');
  quoted += excerpt(text, limit);
  quoted += '\'';
  return quoted;
}

}  // namespace vok
