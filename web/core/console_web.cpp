// The console of the web build: the core prints only trace lines (assemble_image with
// `verbose`), which go to standard output as they are. The page never asks for them; the
// WebAssembly test binary checks them.
#include <cstdio>

#include "common/console.h"

namespace vok {

void print_out(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void print_err(std::string_view line) {
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace vok
