// The test helper of ReplacedFile, for tests alone.

#pragma once

// What only tests turn in ReplacedFile: whether its temporary file may be unnamed. Included
// by tests alone.

#include "platform/replaced_file.h"

namespace vok {

class ReplacedFileTestHelper {
 public:
  static void use_named_temporary_files(bool named) {
    ReplacedFile::named_temporary_files_only() = named;
  }
};

// With `named` true, every ReplacedFile made afterwards names its temporary file at once, as
// on a file system or a system without unnamed files (no O_TMPFILE, no /proc); false gives
// back the default.
inline void use_named_temporary_files(bool named) {
  ReplacedFileTestHelper::use_named_temporary_files(named);
}

}  // namespace vok
