#include "common/replaced_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/failure.h"
#include "common/format.h"

namespace vok {
namespace {

// `path` split into its directory ("." for none) and its last component.
std::pair<std::string, std::string> split(const std::string& path) {
  const std::string_view base = base_name(path);
  if (base.size() == path.size()) return {".", path};
  const std::size_t slash = path.size() - base.size() - 1;
  return {slash == 0 ? "/" : path.substr(0, slash), std::string(base)};
}

// The path a symbolic link leads to, when it leads to a regular file; else `path` itself.
// The link stays, and the file it names is the one replaced.
std::string resolved(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string target(real);
  std::free(real);
  return target;
}

// ".vok-" and six letters or digits, different on every call.
std::string temporary_name() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[6] = {};
  if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (std::size_t i = 0; i < sizeof noise; ++i) {
      noise[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
  }
  std::string name = ".vok-";
  for (const unsigned char n : noise) name += alphabet[n % (sizeof alphabet - 1)];
  return name;
}

// Gives the new file `fd` the owner, group and permission bits of the file it replaces. An
// owner the process may not give is left as it is, as editors leave it.
void take_attributes(int fd, const struct stat& replaced) {
  struct stat made {};
  if (::fstat(fd, &made) == 0 &&
      (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid)) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);  // at least the group
    }
  }
  ::fchmod(fd, replaced.st_mode & 07777);  // after fchown, which may clear set-id bits
}

}  // namespace

ReplacedFile::ReplacedFile(std::string path, std::string_view what)
    : path_(std::move(path)), what_(what) {
  const std::string target = resolved(path_);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail(exit_status::cannot_create, "create", EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) return;  // written directly
  auto [directory, base] = split(target);
  if (base.empty()) fail(exit_status::cannot_create, "create", EISDIR);
  base_ = std::move(base);
  directory_ = FileDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_.valid()) fail(exit_status::cannot_create, "create", errno);
  // No signal may come between the file's creation and the handler that knows of it.
  const SignalBlock blocked;
  for (int attempt = 0; !temporary_.valid(); ++attempt) {
    temporary_name_ = temporary_name();
    temporary_ = FileDescriptor(::openat(directory_.get(), temporary_name_.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!temporary_.valid() && (errno != EEXIST || attempt > 100)) {
      fail(exit_status::cannot_create, "create", errno);
    }
  }
  on_signal_ = std::make_unique<RemovedOnSignal>(directory_.get(), temporary_name_);
  if (exists) take_attributes(temporary_.get(), existing);
}

ReplacedFile::~ReplacedFile() {
  if (!on_signal_) return;
  const SignalBlock blocked;
  ::unlinkat(directory_.get(), temporary_name_.c_str(), 0);
  on_signal_.reset();
}

FileDescriptor ReplacedFile::open_direct() const {
  FileDescriptor file(::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) fail(exit_status::cannot_create, "create", errno);
  return file;
}

void ReplacedFile::start_writeback(std::uint64_t written) {
#if defined(SYNC_FILE_RANGE_WRITE)
  constexpr std::uint64_t least = std::uint64_t{8} << 20;  // not worth a call below this
  if (written < writeback_started_ + least) return;
  ::sync_file_range(temporary_.get(), static_cast<off_t>(writeback_started_),
                    static_cast<off_t>(written - writeback_started_), SYNC_FILE_RANGE_WRITE);
  writeback_started_ = written;
#else
  (void)written;
#endif
}

void ReplacedFile::commit(Commit how) {
  const bool durable = how == Commit::durable;
  if (durable && ::fsync(temporary_.get()) != 0 && errno != EINVAL)
    fail(exit_status::io_error, "write", errno);
  if (!temporary_.close()) fail(exit_status::io_error, "write", errno);
  {
    const SignalBlock blocked;
    if (::renameat(directory_.get(), temporary_name_.c_str(), directory_.get(), base_.c_str()) !=
        0) {
      fail(exit_status::cannot_create, "create", errno);
    }
    on_signal_.reset();
  }
  // The rename is made durable with its directory; a directory that cannot be flushed
  // (EINVAL on some file systems) has done what it can.
  if (durable && ::fsync(directory_.get()) != 0 && errno != EINVAL)
    fail(exit_status::io_error, "write", errno);
}

void ReplacedFile::fail(int status, std::string_view action, int error) const {
  throw Failure(status, "cannot " + std::string(action) + " " + what_ + " '" + path_ +
                            "': " + std::strerror(error));
}

}  // namespace vok
