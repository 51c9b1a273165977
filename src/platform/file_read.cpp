// The run's inputs read: whole into prefaulted memory, checked unchanged by their stamps, or
// mapped read-only from the page cache; and last run's cached pages dropped.

#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/parallel.h"
#include "platform/file_descriptor.h"
#include "platform/input_file.h"
#include "platform/mapped_file.h"

namespace vok {
namespace {

constexpr std::size_t first_stream_chunk = std::size_t{64} << 10;

struct Source {
  const std::string& path;
  std::string_view what;
};

[[noreturn]] void fail_read(const Source& source, int err) {
  vok::fail_read(source.what, source.path, err);
}

// Reads into `buffer` from its current size on, growing it, until end of file.
void read_to_end(int fd, ByteBuffer& buffer, const Source& source) {
  std::size_t filled = buffer.size();
  for (;;) {
    if (filled == buffer.capacity()) {
      const std::size_t grown =
          buffer.capacity() < first_stream_chunk ? first_stream_chunk : buffer.capacity() * 2;
      buffer.reserve(grown, std::string(source.what) + " '" + source.path + "'");
    }
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.capacity() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_read(source, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    ReadHook::between_reads();
  }
  buffer.set_size(filled);
}

// Throws Failure (no_input) as read() does when the file cannot be opened or is a directory.
InputFile open_for_reading(const Source& source) { return open_input(source.path, source.what); }

// Throws Failure (no_input) "<what> '<path>' changed while it was being read" when the
// regular file open as `open` is no longer as it was when opened (cut off, grown or
// rewritten meanwhile): what was read may be neither its old content nor its new one.
void check_not_changed(const InputFile& open, const Source& source) {
  if (!S_ISREG(open.info.st_mode)) return;
  struct stat now {};
  if (::fstat(open.file.get(), &now) == 0 && stamp_of(now) == stamp_of(open.info)) return;
  throw Failure(exit_status::no_input,
                std::string(source.what) + " '" + source.path + "' changed while it was being read")
      .about(source.path);
}

// Reads the open file whole, checks that it did not change meanwhile, and closes it.
ByteBuffer read_open_file(InputFile& open, const Source& source) {
  ByteBuffer buffer;
  if (S_ISREG(open.info.st_mode) && open.info.st_size > 0) {
    // Sized for the whole file plus one byte, so that the loop's last read sees the end
    // without growing the buffer (and a file that grew meanwhile is still read whole).
    buffer.reserve(static_cast<std::size_t>(open.info.st_size) + 1,
                   std::string(source.what) + " '" + source.path + "'", /*prefault=*/true);
  }
  read_to_end(open.file.get(), buffer, source);
  check_not_changed(open, source);
  if (!open.file.close()) fail_read(source, errno);
  return buffer;
}

// A regular file read on threads from this size on: below it, starting them costs more.
constexpr std::size_t read_side_by_side_from = std::size_t{8} << 20;
// What each thread reads at a time: large enough to cost little per call.
constexpr std::size_t read_piece = std::size_t{4} << 20;

// Reads the regular file open as `open` into `buffer` (holding its size plus one byte) a
// piece a task with pread() on up to `threads` threads, each faulting in its own memory,
// then on this thread from the file's end on, as read_to_end does, so that a file that grew
// meanwhile is still read whole (and found changed).
void read_side_by_side(InputFile& open, ByteBuffer& buffer, const Source& source, int threads) {
  const auto size = static_cast<std::size_t>(open.info.st_size);
  const std::size_t pieces = (size + read_piece - 1) / read_piece;
  std::vector<int> errors(pieces, 0);
  std::vector<std::size_t> got(pieces, 0);
  parallel_for(pieces, threads, [&](std::size_t p) {
    const std::size_t from = p * read_piece;
    const std::size_t to = std::min(size, from + read_piece);
    std::size_t at = from;
    while (at < to) {
      const ssize_t n =
          ::pread(open.file.get(), buffer.data() + at, to - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        errors[p] = errno;
        return;
      }
      if (n == 0) break;  // cut off meanwhile: the stamp check says so
      at += static_cast<std::size_t>(n);
    }
    got[p] = at - from;
  });
  for (const int error : errors) {
    if (error != 0) fail_read(source, error);
  }
  ReadHook::between_reads();
  // The bytes read in order up to the first piece that came short.
  std::size_t filled = 0;
  for (std::size_t p = 0; p < pieces && filled == p * read_piece; ++p) filled += got[p];
  if (::lseek(open.file.get(), static_cast<off_t>(filled), SEEK_SET) < 0) fail_read(source, errno);
  buffer.set_size(filled);
  read_to_end(open.file.get(), buffer, source);
}

// Files from this size on are mapped; smaller ones are read: a small file's page cache is
// mapped through 4 KiB entries, and hashing through them costs more than reading it into
// memory that comes in 2 MiB pages (figures in the README's performance section).
constexpr off_t map_from = off_t{2} << 20;

// Maps the first `size` bytes of the file open as `fd` read-only, from 2 MiB on at a 2 MiB
// boundary: the page cache holds large files in 2 MiB folios where it can, and only an
// aligned mapping lets the kernel map those whole. Hashing through 4 KiB entries costs a
// walk of the page tables (twice, in a virtual machine) every 4 KiB. MAP_FAILED on failure.
void* map_read_only(int fd, std::size_t size) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  // An address range with room to align in, then the file over its aligned part.
  void* room = mmap(nullptr, size + huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) {
    // No room to align in (an address-space limit): the file may still map where the kernel
    // puts it, which takes less than reading it into memory would.
    void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (base != MAP_FAILED) madvise(base, size, MADV_HUGEPAGE);
    return base;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(room);
  const std::uintptr_t aligned = (start + huge - 1) & ~(std::uintptr_t{huge} - 1);
  void* base =
      mmap(reinterpret_cast<void*>(aligned), size, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
  if (base == MAP_FAILED) {
    munmap(room, size + huge);
    return MAP_FAILED;
  }
  // With this advice, the parts of the file that are not cached yet are read in 2 MiB
  // folios, which then map whole (and stay so in the cache for the next run); without it,
  // where transparent huge pages are set to "madvise", they come in smaller folios through
  // 4 KiB entries, which hash slower (figures in the README's performance section).
  madvise(base, size, MADV_HUGEPAGE);
  if (aligned > start) munmap(room, aligned - start);
  const std::uintptr_t end = aligned + size, room_end = start + size + huge;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t tail = (end + page - 1) & ~(page - 1);
  if (room_end > tail) munmap(reinterpret_cast<void*>(tail), room_end - tail);
  return base;
}

}  // namespace

std::function<void()>& ReadHook::hook() {
  static std::function<void()> hook;
  return hook;
}

ByteBuffer read(const std::string& path, std::string_view what) {
  const Source source{path, what};
  InputFile open = open_for_reading(source);
  return read_open_file(open, source);
}

ByteBuffer read(const std::string& path, std::string_view what, int threads) {
  const Source source{path, what};
  InputFile open = open_for_reading(source);
  if (threads < 2 || !S_ISREG(open.info.st_mode) ||
      static_cast<std::uint64_t>(open.info.st_size) < read_side_by_side_from) {
    return read_open_file(open, source);
  }
  ByteBuffer buffer;
  buffer.reserve(static_cast<std::size_t>(open.info.st_size) + 1,
                 std::string(source.what) + " '" + source.path + "'");
  read_side_by_side(open, buffer, source, threads);
  check_not_changed(open, source);
  if (!open.file.close()) fail_read(source, errno);
  return buffer;
}

FileToLoad::FileToLoad(std::string path, std::string_view what)
    : path_(std::move(path)), what_(what), open_(open_for_reading(Source{path_, what_})) {}

LoadedFile FileToLoad::load() {
  const Source source{path_, what_};
  InputFile& open = open_;
  if (S_ISREG(open.info.st_mode) && open.info.st_size >= map_from) {
    const auto size = static_cast<std::size_t>(open.info.st_size);
    void* base = map_read_only(open.file.get(), size);
    if (base != MAP_FAILED) {
      LoadedFile loaded{ByteBuffer::adopt({base, size}, size), std::nullopt};
      loaded.source.emplace(MappedSource{what_ + " '" + path_ + "'", path_, std::move(open.file),
                                         stamp_of(open.info), MappingWatch(loaded.bytes.bytes())});
      return loaded;
    }
  }
  return {read_open_file(open, source), std::nullopt};  // what mmap refuses is read
}

LoadedFile map_or_read(const std::string& path, std::string_view what) {
  return FileToLoad(path, what).load();
}

void drop_cached_pages(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return;
  // Only a regular file: opening anything else for reading could wake a writer or a device.
  struct stat opened {};
  if (fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
}

}  // namespace vok
