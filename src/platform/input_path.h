// How `vok` names standard input, "-", as a path to open and as a report names it.

#pragma once

#include <string>
#include <string_view>

namespace vok {

// How `vok` names standard input where it reads a file: "-" on the command line.

// The path to open for the file named `argument`: standard input's for "-", else `argument`.
inline std::string input_path(const std::string& argument) {
  return argument == "-" ? "/dev/stdin" : argument;
}

// How a report names that file: "<stdin>" for "-", else `argument`.
inline std::string input_name(const std::string& argument) {
  return argument == "-" ? "<stdin>" : argument;
}

}  // namespace vok
