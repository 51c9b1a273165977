#include "build/recipe_file.h"

#include <memory>

#include "platform/file_read.h"

namespace vok {

Recipe parse_vok(const std::string& path, RecipeObserver* observer) {
  return parse_vok_text(std::make_shared<const ByteBuffer>(read(path, "recipe")), path, observer);
}

}  // namespace vok
