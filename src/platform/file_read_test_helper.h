// The test helper of read(), for tests alone.

#pragma once

// What only tests turn in read(): a hook called between the reads of a file, so that a test
// can change the file at a known point of reading it. Included by tests alone.

#include <functional>
#include <utility>

#include "platform/file_read.h"

namespace vok {

class FileReadTestHelper {
 public:
  static void set_read_hook(std::function<void()> hook) { ReadHook::hook() = std::move(hook); }
};

// Called after each read() system call that returned bytes, while a file is read whole;
// empty (the default): nothing is called.
inline void set_read_hook(std::function<void()> hook) {
  FileReadTestHelper::set_read_hook(std::move(hook));
}

}  // namespace vok
