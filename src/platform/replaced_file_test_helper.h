#pragma once

// What only tests turn in ReplacedFile: whether its temporary file may be unnamed.

namespace vok {

// With `named` true, every ReplacedFile made afterwards names its temporary file at once, as
// on a file system or a system without unnamed files (no O_TMPFILE, no /proc); false gives
// back the default.
void use_named_temporary_files(bool named);

}  // namespace vok
