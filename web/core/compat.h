#pragma once

// Forced into every file of the web build (-include): what the C++ library of Debian's
// emscripten lacks of C++20 and the tool uses.

#include <memory>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <typename T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t size) {
  return unique_ptr<T>(new remove_extent_t<T>[size]);
}
}  // namespace std
#endif
