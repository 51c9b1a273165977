#pragma once

// Forced into every file of the web build (-include, web/core/CMakeLists.txt): what the C++
// library of Debian's emscripten (libc++ 13) lacks of C++20 and the tool or its tests use.

#include <algorithm>
#include <iterator>
#include <memory>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <typename T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t size) {
  return unique_ptr<T>(new remove_extent_t<T>[size]);
}
}  // namespace std
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
namespace std::ranges {
// Two whole ranges compared element by element, the one form the tests use.
inline constexpr auto equal = [](auto&& first, auto&& second) {
  return std::equal(std::begin(first), std::end(first), std::begin(second), std::end(second));
};
}  // namespace std::ranges
#endif
