#pragma once

// What only tests turn in read(): a hook called between the reads of a file, so that a test
// can change the file at a known point of reading it. The product never includes this
// header but file_read.cpp.

#include <functional>

namespace vok {

// Called after each read() system call that returned bytes, while a file is read whole;
// empty (the default): nothing is called.
void set_read_hook(std::function<void()> hook);

}  // namespace vok
