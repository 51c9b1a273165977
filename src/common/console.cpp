#include "common/console.h"

#include <cstdio>
#include <cstdlib>

namespace vok {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
  fwrite_unlocked(line.data(), 1, line.size(), stream);
  fputc_unlocked('\n', stream);
}

}  // namespace

void print_out(std::string_view line) { write_line(stdout, line); }

void print_err(std::string_view line) {
  std::fflush(stdout);
  write_line(stderr, line);
}

void exit_run(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace vok
