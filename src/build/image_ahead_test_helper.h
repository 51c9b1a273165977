// The test helper of ImageAhead, for tests alone.

#pragma once

// What only tests look at in ImageAhead.

#include "build/image_ahead.h"

namespace vok {

class ImageAheadTestHelper {
 public:
  // Whether `ahead` made the image's memory ahead of assembly.
  static bool made(const ImageAhead& ahead) { return ahead.image_.size() != 0; }
};

}  // namespace vok
