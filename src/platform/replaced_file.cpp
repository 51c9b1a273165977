// The output replaced whole: a temporary file in the target's directory, flushed, then given
// the target's name only if that name is still what it was at the start.

#include "platform/replaced_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/failure.h"
#include "common/format.h"
#include "platform/file_write.h"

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

// What stands under `name` in the directory `dir_fd`, links not followed.
std::optional<FileIdentity> identity_in(int dir_fd, const std::string& name) {
  struct stat info {};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return identity_of_status(info);
}

// The name under which the process reaches its open descriptor `fd`, for linkat().
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links the unnamed file open as `fd` into `dir_fd` as `name`; fails with EEXIST when the
// name is taken. Returns 0 or the errno.
int link_unnamed(int fd, int dir_fd, const std::string& name) {
  return ::linkat(AT_FDCWD, descriptor_path(fd).c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) ==
                 0
             ? 0
             : errno;
}

// Renames `from` to `to` in `dir_fd` only when `to` is free. Returns 0 or the errno (EEXIST
// when it is taken). Where the file system has no such rename, a hard link takes the name
// (it too fails when the name is taken) and the old name goes.
int rename_if_free(int dir_fd, const std::string& from, const std::string& to) {
  if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) == 0) {
    ::unlinkat(dir_fd, from.c_str(), 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Neither: the name is taken if it is free now, which is all such a file system offers.
  if (identity_in(dir_fd, to)) return EEXIST;
  return ::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) == 0 ? 0 : errno;
}

// Whether a file made with O_TMPFILE can later be given a name (linkat through /proc).
bool can_name_unnamed_files() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

bool& ReplacedFile::named_temporary_files_only() {
  static bool only = false;
  return only;
}

ReplacedFile::ReplacedFile(std::string path, std::string_view what, Overwrite overwrite)
    : path_(std::move(path)), what_(what) {
  const std::string target = resolved(path_);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail(exit_status::cannot_create, "create", EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    direct_ = true;  // written directly, when it is still this file
    found_ = identity_of_status(existing);
    return;
  }
  if (exists && overwrite == Overwrite::refuse) {
    throw Failure(exit_status::cannot_create,
                  "output '" + path_ + "' exists; use -f to replace it");
  }
  auto [directory, base] = split(target);
  if (base.empty()) fail(exit_status::cannot_create, "create", EISDIR);
  base_ = std::move(base);
  directory_ = FileDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_.valid()) fail(exit_status::cannot_create, "create", errno);
  found_ = identity_in(directory_.get(), base_);
  if (can_name_unnamed_files() && !named_temporary_files_only()) {
    temporary_ =
        FileDescriptor(::openat(directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  }
  unnamed_ = temporary_.valid();
  if (!unnamed_) make_named_temporary();
  if (exists) take_attributes(temporary_.get(), existing);
}

void ReplacedFile::make_named_temporary() {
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
  const std::optional<FileIdentity> opened = identity_of_descriptor(file.get());
  if (!opened || !found_ || !opened->same_file(*found_)) fail_taken("replaced");
  return file;
}

void ReplacedFile::drop_replaced_pages() const {
  if (!found_ || !found_->regular) return;
  FileDescriptor file(::openat(directory_.get(), base_.c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return;
  const std::optional<FileIdentity> opened = identity_of_descriptor(file.get());
  if (opened && opened->same_file(*found_)) {
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
  }
}

void ReplacedFile::start_writeback(std::uint64_t written, std::uint64_t whole) {
  constexpr std::uint64_t least = std::uint64_t{1} << 20;  // not worth a call below this
  if (written < writeback_started_ + least) return;
  if (!writeback_) {
    writeback_ = std::make_unique<Writeback>(temporary_.get(), Writeback::worth_dropping(whole));
  }
  writeback_->start(writeback_started_, written - writeback_started_);
  writeback_started_ = written;
}

// The name was free at the start: it is taken only while it still is, in one step.
void ReplacedFile::take_name_if_free() {
  const SignalBlock blocked;
  const int error = unnamed_ ? link_unnamed(temporary_.get(), directory_.get(), base_)
                             : rename_if_free(directory_.get(), temporary_name_, base_);
  if (error == EEXIST) fail_taken("created");
  if (error != 0) fail(exit_status::cannot_create, "create", error);
  on_signal_.reset();
}

// Gives the unnamed temporary file a name of its own, so that a rename can put it in place.
void ReplacedFile::link_under_temporary_name() {
  const SignalBlock blocked;
  for (int attempt = 0;; ++attempt) {
    temporary_name_ = temporary_name();
    const int error = link_unnamed(temporary_.get(), directory_.get(), temporary_name_);
    if (error == 0) break;
    if (error != EEXIST || attempt > 100) fail(exit_status::cannot_create, "create", error);
  }
  on_signal_ = std::make_unique<RemovedOnSignal>(directory_.get(), temporary_name_);
  unnamed_ = false;
}

// Something stood under the name at the start (a regular file, or a link that led nowhere):
// it is replaced only while it still stands there, never a link or another file put in its
// place meanwhile.
void ReplacedFile::replace_checked_file() {
  const std::optional<FileIdentity> now = identity_in(directory_.get(), base_);
  if (!now) return take_name_if_free();
  // What was found: the regular file, or a link that led nowhere. Anything put there since
  // is another inode, or the same number with another change time.
  if (!now->same_file(*found_) || now->changed != found_->changed) {
    fail_taken("replaced");
  }
  if (unnamed_) link_under_temporary_name();
  const SignalBlock blocked;
  if (::renameat(directory_.get(), temporary_name_.c_str(), directory_.get(), base_.c_str()) != 0) {
    fail(exit_status::cannot_create, "create", errno);
  }
  on_signal_.reset();
}

void ReplacedFile::commit(Commit how) {
  writeback_.reset();  // the write-back asked for meanwhile is under way or done
  const bool durable = how == Commit::durable;
  if (durable && ::fsync(temporary_.get()) != 0 && errno != EINVAL) {
    fail_write(what_, path_, errno);
  }
  if (!unnamed_ && !temporary_.close()) fail_write(what_, path_, errno);
  found_ ? replace_checked_file() : take_name_if_free();
  // An unnamed file is linked through its descriptor, closed once it has its name.
  if (temporary_.valid() && !temporary_.close()) fail_write(what_, path_, errno);
  // The new name is made durable with its directory; a directory that cannot be flushed
  // (EINVAL on some file systems) has done what it can.
  if (durable && ::fsync(directory_.get()) != 0 && errno != EINVAL) {
    fail_write(what_, path_, errno);
  }
}

void ReplacedFile::fail(int status, std::string_view action, int error) const {
  throw Failure(status, "cannot " + std::string(action) + " " + what_ + " '" + path_ +
                            "': " + std::strerror(error));
}

void ReplacedFile::fail_taken(std::string_view how) const {
  throw Failure(exit_status::cannot_create,
                "output '" + path_ + "' was " + std::string(how) +
                    " meanwhile by something else; it was left as it is");
}

OutputTarget settle_output(const std::string& out, std::string_view what, Overwrite overwrite,
                           std::span<const NamedInput> inputs) {
  OutputTarget target;
  const std::optional<FileIdentity> at_path = out == "-" ? std::nullopt : identity_at(out, true);
  target.standard_output = out == "-" || is_open_as(at_path, STDOUT_FILENO);
  if (target.standard_output) {
    target.identity = identity_of_descriptor(STDOUT_FILENO);
    refuse_writing_over_inputs(what, "-", target.identity, inputs);
    target.name = "standard output";
    return target;
  }
  target.identity = at_path;
  refuse_writing_over_inputs(what, out, at_path, inputs);
  target.file = std::make_unique<ReplacedFile>(out, what, overwrite);
  target.name = out;
  return target;
}

}  // namespace vok
