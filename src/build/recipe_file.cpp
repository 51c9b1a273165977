// Step 2, the recipe read whole from its file and handed to the reader, which keeps the bytes
// alive in any failure that quotes them: apply-vok's, plain text alone (vok's reading, which
// also decompresses, is recipe_container.cpp).

#include "build/recipe_file.h"

#include <memory>

#include "platform/file_read.h"

namespace vok {

Recipe parse_vok(const std::string& path, RecipeObserver* observer) {
  return parse_vok_text(std::make_shared<const ByteBuffer>(read(path, "recipe")), path, observer);
}

}  // namespace vok
