// The cut of a recipe's text into pieces of whole lines, each just after a line feed.

#include "recipe/text_pieces.h"

namespace vok {

std::vector<std::string_view> cut_at_line_feeds(std::string_view text, std::size_t size) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > size) {
      cut = text.find('\n', size == 0 ? 0 : size - 1);
      cut = cut == std::string_view::npos ? text.size() : cut + 1;
    }
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  return pieces;
}

}  // namespace vok
