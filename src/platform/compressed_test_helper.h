// The test helper of compress(), for tests and fuzzers alone.

#pragma once

// What only tests turn in compress(): the lowest settings of each container in place of the
// smallest-making ones, so that a fuzzer can round-trip thousands of inputs a second (the
// highest settings spend tens of milliseconds making their tables).

#include "platform/compressed.h"

namespace vok {

class CompressionTestHelper {
 public:
  static void set_fast(bool fast) { CompressionSpeed::fast_flag() = fast; }
};

// With `fast`, compress() uses xz preset 0 alone, zstd level 1 and gzip level 1; without
// (the default), the settings that compressed.h gives.
inline void set_fast_compression(bool fast) { CompressionTestHelper::set_fast(fast); }

}  // namespace vok
