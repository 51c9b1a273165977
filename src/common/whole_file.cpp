#include "common/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "common/failure.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"

namespace vok {
namespace {

// The temporary file that a signal must remove; empty when there is none. A fixed buffer,
// because the handler may only make async-signal-safe calls.
char pending_path[4096];
volatile sig_atomic_t pending = 0;

extern "C" void remove_pending_and_reraise(int signal_number) {
  if (pending) ::unlink(pending_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Removes the temporary file on every way out of its scope that did not rename it, and
// covers SIGINT and SIGTERM while it lives.
class PendingFile {
 public:
  explicit PendingFile(const std::string& path) : path_(path) {
    if (path.size() < sizeof pending_path) {
      std::memcpy(pending_path, path.c_str(), path.size() + 1);
      pending = 1;
    }
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &old_int_);
    ::sigaction(SIGTERM, &action, &old_term_);
  }
  ~PendingFile() {
    if (!renamed_) ::unlink(path_.c_str());
    pending = 0;
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void renamed() { renamed_ = true; }

 private:
  std::string path_;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  bool renamed_ = false;
};

std::string temporary_name(const std::string& path, int attempt) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

[[noreturn]] void fail(int status, std::string_view action, std::string_view what,
                       const std::string& path, int error) {
  throw Failure(status, std::string("cannot ") + std::string(action) + " " + std::string(what) +
                            " '" + path + "': " + std::strerror(error));
}

}  // namespace

void write_whole_file(const std::string& path, std::string_view content, std::string_view what,
                      const std::function<void()>& meanwhile) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = temporary_name(path, attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) {
      fail(exit_status::cannot_create, "create", what, path, errno);
    }
  }
  FileDescriptor file(fd);
  PendingFile pending_file(temporary);
  // The kernel may still be reading `content` when `meanwhile` throws: the exception waits
  // until the write is over.
  std::exception_ptr refused;
  const std::function<void()> guarded = [&] {
    try {
      meanwhile();
    } catch (...) {
      refused = std::current_exception();
    }
  };
  const int error =
      write_all(file.get(), {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()},
                meanwhile ? guarded : std::function<void()>{});
  if (refused) std::rethrow_exception(refused);
  if (error != 0) fail(exit_status::io_error, "write", what, path, error);
  if (!file.close()) fail(exit_status::io_error, "write", what, path, errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    fail(exit_status::cannot_create, "create", what, path, errno);
  }
  pending_file.renamed();
}

}  // namespace vok
