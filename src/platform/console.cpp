// Console output in the order it is asked for: standard output buffered and flushed before
// standard error, lines escaped on a terminal, the status line, the standard streams kept taken.

#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/terminal_text.h"

namespace vok {
namespace {

std::string_view program_name_ = "apply-vok";
int stdout_error = 0;  // the errno of the first failed write to standard output

// Whether `stream` is a terminal, asked once per stream.
bool is_terminal(std::FILE* stream) {
  static const bool out = ::isatty(STDOUT_FILENO) == 1;
  static const bool err = ::isatty(STDERR_FILENO) == 1;
  return stream == stdout ? out : err;
}

void note_stdout_failure() {
  if (stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
}

void flush_stdout() {
  errno = 0;
  if (std::fflush(stdout) != 0) note_stdout_failure();
}

void write_line(std::FILE* stream, std::string_view line, bool verbatim = false) {
  std::string shown;
  if (!verbatim && is_terminal(stream)) line = shown = escape_for_terminal(line);
  errno = 0;
  const bool wrote = fwrite_unlocked(line.data(), 1, line.size(), stream) == line.size() &&
                     fputc_unlocked('\n', stream) != EOF;
  if (!wrote && stream == stdout) note_stdout_failure();
}

}  // namespace

void print_out(std::string_view line) { write_line(stdout, line); }

void print_out_verbatim(std::string_view document) { write_line(stdout, document, true); }

void print_err(std::string_view line) {
  flush_stdout();
  write_line(stderr, line);
}

void print_err(std::initializer_list<std::string_view> pieces) {
  if (is_terminal(stderr)) {
    std::string line;
    for (const std::string_view piece : pieces) line += piece;
    return print_err(line);  // escaped and cut as a whole
  }
  flush_stdout();
  for (const std::string_view piece : pieces)
    fwrite_unlocked(piece.data(), 1, piece.size(), stderr);
  fputc_unlocked('\n', stderr);
}

bool stderr_is_terminal() { return is_terminal(stderr); }

void draw_status_line(std::string_view line) {
  flush_stdout();
  std::fputs("\r\x1b[K", stderr);
  fwrite_unlocked(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void clear_status_line() {
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

void set_program_name(std::string_view name) { program_name_ = name; }

std::string_view program_name() { return program_name_; }

bool standard_error_is_terminal() { return is_terminal(stderr); }

void guard_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int reserved = ::open("/dev/null", O_RDONLY);
    if (reserved >= 0 && reserved != fd) {
      ::dup2(reserved, fd);
      ::close(reserved);
    }
  }
}

int flush_standard_output() {
  flush_stdout();
  if (std::ferror(stdout) && stdout_error == 0) stdout_error = EIO;
  return stdout_error;
}

}  // namespace vok
