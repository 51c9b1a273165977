#include "common/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/failure.h"
#include "common/file_descriptor.h"

#if APPLY_VOK_IO_URING
#include <liburing.h>
#endif

namespace vok {
namespace {

constexpr std::size_t first_stream_chunk = std::size_t{64} << 10;

struct Source {
  const std::string& path;
  std::string_view what;
};

[[noreturn]] void fail_read(const Source& source, int err) {
  throw Failure(exit_status::no_input, "cannot read " + std::string(source.what) + " '" +
                                           source.path + "': " + std::strerror(err));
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
  }
  buffer.set_size(filled);
}

// A file open for reading, with what fstat said about it when it was opened.
struct OpenFile {
  FileDescriptor file;
  struct stat info;
};

// Throws Failure (no_input) as read() does when the file cannot be opened or is a directory.
OpenFile open_for_reading(const Source& source) {
  OpenFile open{FileDescriptor(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC)), {}};
  if (!open.file.valid()) fail_read(source, errno);
  if (fstat(open.file.get(), &open.info) != 0) fail_read(source, errno);
  if (S_ISDIR(open.info.st_mode)) fail_read(source, EISDIR);
  return open;
}

// Reads the open file whole and closes it.
ByteBuffer read_open_file(OpenFile& open, const Source& source) {
  ByteBuffer buffer;
  if (S_ISREG(open.info.st_mode) && open.info.st_size > 0) {
    // Sized for the whole file plus one byte, so that the loop's last read sees the end
    // without growing the buffer (and a file that grew meanwhile is still read whole).
    buffer.reserve(static_cast<std::size_t>(open.info.st_size) + 1,
                   std::string(source.what) + " '" + source.path + "'", /*prefault=*/true);
  }
  read_to_end(open.file.get(), buffer, source);
  if (!open.file.close()) fail_read(source, errno);
  return buffer;
}

// The descriptor that chunk `index` is written through: `fd`, or an invalid one for the
// chunk a test makes fail.
int fd_for(int fd, std::size_t index, const WriteChunking& chunking) {
  return chunking.failing_chunk == index ? -1 : fd;
}

// Writes bytes[from, to) a chunk at a time, in order: with pwrite() at the bytes' offsets
// when `positioned`, else with write() (pipes and devices have no offsets). Returns 0 or the
// errno of the first failure; a call that writes nothing is a failure (EIO), never a loop.
int write_in_order(int fd, std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
                   bool positioned, const WriteChunking& chunking) {
  while (from < to) {
    const std::size_t index = from / chunking.chunk_size;
    const std::size_t end = std::min(to, (index + 1) * chunking.chunk_size);
    const int target = fd_for(fd, index, chunking);
    const ssize_t wrote =
        positioned ? ::pwrite(target, bytes.data() + from, end - from, static_cast<off_t>(from))
                   : ::write(target, bytes.data() + from, end - from);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return EIO;
    from += static_cast<std::size_t>(wrote);
  }
  return 0;
}

#if APPLY_VOK_IO_URING

// The chunks of the bytes go through one ring as one linked chain per window: the kernel
// writes a chain's chunks one after the other and cancels those behind a failed or short
// one, and the next chain is submitted only when the previous one has fully completed. So
// the file only ever grows from its front.
class ChunkWriter {
 public:
  ChunkWriter(io_uring& ring, int fd, std::span<const std::uint8_t> bytes,
              const WriteChunking& chunking, WriteProgress* progress)
      : ring_(ring), fd_(fd), bytes_(bytes), chunking_(chunking), progress_(progress) {}

  // Submits the chain of the window that starts at `start`; the ring is given up (and the
  // rest left to pwrite) when the kernel takes only part of it.
  void submit_window(std::size_t start) {
    start_ = start;
    end_ = std::min(bytes_.size(), start + chunking_.window * chunking_.chunk_size);
    results_.assign((end_ - start_ + chunking_.chunk_size - 1) / chunking_.chunk_size, -ECANCELED);
    // A chunk that finds no entry ends the chain there: the rest goes with pwrite().
    for (std::size_t i = 0; i < results_.size() && queue_chunk(i); ++i) {
    }
    int submitted;
    do {
      submitted = io_uring_submit(&ring_);
    } while (submitted == -EINTR);
    submitted_ = submitted < 0 ? 0 : static_cast<std::size_t>(submitted);
    waiting_ = submitted_;
    // Entries the kernel did not take stay queued; they must never go in later.
    if (submitted_ < results_.size()) usable_ = false;
  }

  // Takes in the completions that have arrived, without waiting.
  void take_completions() {
    io_uring_cqe* completion = nullptr;
    while (waiting_ > 0 && io_uring_peek_cqe(&ring_, &completion) == 0) take(completion);
  }

  // Waits for the window's completions and writes with pwrite() what the kernel left
  // unwritten. Returns 0 or the errno of the first failure.
  int finish_window() {
    while (waiting_ > 0) {
      io_uring_cqe* completion = nullptr;
      const int waited = io_uring_wait_cqe(&ring_, &completion);
      if (waited == -EINTR) continue;
      if (waited < 0) return -waited;
      take(completion);
    }
    const WindowOutcome outcome = settle_window(results_, start_, end_, chunking_.chunk_size);
    if (outcome.error != 0) return outcome.error;
    const int error = write_in_order(fd_, bytes_, outcome.written_to, end_, true, chunking_);
    if (error == 0) advance_front(end_);
    return error;
  }

  // Writes every window in turn, running `meanwhile` once the first chain is on its way.
  int write_all(const std::function<void()>& meanwhile) {
    submit_window(0);
    if (meanwhile) run_meanwhile(meanwhile);
    for (;;) {
      if (const int error = finish_window(); error != 0) return error;
      if (end_ == bytes_.size()) return 0;
      if (!usable_) {
        const int error = write_in_order(fd_, bytes_, end_, bytes_.size(), true, chunking_);
        if (error == 0) advance_front(bytes_.size());
        return error;
      }
      submit_window(end_);
    }
  }

 private:
  bool queue_chunk(std::size_t i) {
    io_uring_sqe* entry = io_uring_get_sqe(&ring_);
    if (entry == nullptr) return false;
    const std::size_t offset = start_ + i * chunking_.chunk_size;
    const std::size_t length = std::min(chunking_.chunk_size, end_ - offset);
    io_uring_prep_write(entry, fd_for(fd_, offset / chunking_.chunk_size, chunking_),
                        bytes_.data() + offset, static_cast<unsigned>(length), offset);
    // Copied in a kernel worker, not at submission; linked, so that one worker writes the
    // chunks in order and a failure cancels everything behind it.
    io_uring_sqe_set_flags(entry, IOSQE_ASYNC | IOSQE_IO_LINK);
    io_uring_sqe_set_data64(entry, i);
    return true;
  }

  // Runs `meanwhile` with progress_->poll() taking in completions as they arrive.
  void run_meanwhile(const std::function<void()>& meanwhile) {
    if (progress_ == nullptr) return meanwhile();
    struct Polling {
      WriteProgress& progress;
      ~Polling() { progress.take_completions = nullptr; }
    } polling{*progress_};
    progress_->take_completions = [this] { take_completions(); };
    meanwhile();
  }

  // Records one chunk's result; the front moves over the chunks written whole from it on.
  void take(io_uring_cqe* completion) {
    results_[io_uring_cqe_get_data64(completion)] = completion->res;
    io_uring_cqe_seen(&ring_, completion);
    --waiting_;
    std::size_t front = front_;
    for (std::size_t i = (front - start_) / chunking_.chunk_size; i < results_.size(); ++i) {
      const std::size_t length = std::min(chunking_.chunk_size, end_ - front);
      if (results_[i] < 0 || static_cast<std::size_t>(results_[i]) != length) break;
      front += length;
    }
    advance_front(front);
  }

  void advance_front(std::size_t front) {
    if (front <= front_) return;
    front_ = front;
    if (progress_ != nullptr && progress_->written) progress_->written(front_);
  }

  io_uring& ring_;
  int fd_;
  std::span<const std::uint8_t> bytes_;
  const WriteChunking& chunking_;
  WriteProgress* progress_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::vector<int> results_;
  std::size_t submitted_ = 0;
  std::size_t waiting_ = 0;
  std::size_t front_ = 0;  // the bytes [0, front_) are in the file
  bool usable_ = true;
};

bool is_regular_file(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

#endif

// The largest piece of memory advised at once (a ring entry takes a 32-bit length), and the
// most pieces advised ahead: the first 256 GiB; pages past them come at first touch.
constexpr std::size_t advice_piece = std::size_t{1} << 30;
[[maybe_unused]] constexpr std::size_t max_pieces = 256;

// Files from this size on are mapped; smaller ones are read. Measured on the floppy workload
// (eight disks of 1.4 MB): hashing through 4 KiB mappings of the page cache cost more than
// reading into memory that comes in 2 MiB pages (30 ms against 24 ms a run).
constexpr off_t map_from = off_t{2} << 20;

// Maps the first `size` bytes of the file open as `fd` read-only, from 2 MiB on at a 2 MiB
// boundary: the page cache holds large files in 2 MiB folios where it can, and only an
// aligned mapping lets the kernel map those whole. Hashing through 4 KiB entries costs a
// walk of the page tables (twice, in a virtual machine) every 4 KiB. MAP_FAILED on failure.
void* map_read_only(int fd, std::size_t size) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  // An address range with room to align in, then the file over its aligned part.
  void* room = mmap(nullptr, size + huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return MAP_FAILED;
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
  // 4 KiB entries. Hashing 1 GiB of disks read in this way: 0.5 s against 0.7 s.
  madvise(base, size, MADV_HUGEPAGE);
  if (aligned > start) munmap(room, aligned - start);
  const std::uintptr_t end = aligned + size, room_end = start + size + huge;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t tail = (end + page - 1) & ~(page - 1);
  if (room_end > tail) munmap(reinterpret_cast<void*>(tail), room_end - tail);
  return base;
}

}  // namespace

ByteBuffer read(const std::string& path, std::string_view what) {
  const Source source{path, what};
  OpenFile open = open_for_reading(source);
  return read_open_file(open, source);
}

LoadedFile map_or_read(const std::string& path, std::string_view what) {
  const Source source{path, what};
  OpenFile open = open_for_reading(source);
  if (S_ISREG(open.info.st_mode) && open.info.st_size >= map_from) {
    const auto size = static_cast<std::size_t>(open.info.st_size);
    void* base = map_read_only(open.file.get(), size);
    if (base != MAP_FAILED) {
      LoadedFile loaded{ByteBuffer::adopt({base, size}, size), std::nullopt};
      loaded.source.emplace(MappedSource{std::string(what) + " '" + path + "'",
                                         std::move(open.file), stamp_of(open.info),
                                         MappingWatch(loaded.bytes.bytes())});
      return loaded;
    }
  }
  return {read_open_file(open, source), std::nullopt};  // what mmap refuses is read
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

WindowOutcome settle_window(std::span<const int> results, std::size_t window_start,
                            std::size_t window_end, std::size_t chunk_size) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::size_t offset = window_start + i * chunk_size;
    const std::size_t length = std::min(chunk_size, window_end - offset);
    const int result = results[i];
    if (result >= 0 && static_cast<std::size_t>(result) == length) continue;
    // A short chunk, or one canceled behind it, is resumed from where the file ends.
    if (result >= 0) return {offset + static_cast<std::size_t>(result), 0};
    return {offset, result == -ECANCELED ? 0 : -result};
  }
  return {window_end, 0};
}

int write_all(int fd, std::span<const std::uint8_t> bytes, const std::function<void()>& meanwhile,
              const WriteChunking& chunking, WriteProgress* progress) {
#if APPLY_VOK_IO_URING
  // Small images gain nothing worth a ring; pipes and devices have no offsets.
  const std::size_t chunks = (bytes.size() + chunking.chunk_size - 1) / chunking.chunk_size;
  io_uring ring;
  if (bytes.size() >= chunking.chunk_size && is_regular_file(fd) &&
      io_uring_queue_init(static_cast<unsigned>(std::min<std::size_t>(chunking.window, chunks)),
                          &ring, 0) == 0) {
    ChunkWriter writer(ring, fd, bytes, chunking, progress);
    const int error = writer.write_all(meanwhile);
    io_uring_queue_exit(&ring);
    return error;
  }
#endif
  const int error = write_in_order(fd, bytes, 0, bytes.size(), false, chunking);
  if (error == 0 && progress != nullptr && progress->written) progress->written(bytes.size());
  if (meanwhile) meanwhile();
  return error;
}

std::vector<AdvicePiece> advice_pieces(std::size_t size) {
  std::vector<AdvicePiece> pieces;
  for (std::size_t offset = 0; offset < size; offset += advice_piece) {
    pieces.push_back({offset, std::min(advice_piece, size - offset)});
  }
  return pieces;
}

#if APPLY_VOK_IO_URING && defined(MADV_POPULATE_WRITE)

struct PopulateAhead::Ring {
  io_uring ring;
  unsigned pending = 0;
};

PopulateAhead::PopulateAhead(std::span<std::uint8_t> memory) {
  if (memory.empty()) return;
  const std::size_t pieces =
      std::min(max_pieces, (memory.size() + advice_piece - 1) / advice_piece);
  auto* ring = new Ring;
  if (io_uring_queue_init(static_cast<unsigned>(pieces), &ring->ring, 0) != 0) {
    delete ring;  // no ring: the pages come at first touch
    return;
  }
  for (const AdvicePiece& piece : advice_pieces(std::min(memory.size(), pieces * advice_piece))) {
    io_uring_sqe* entry = io_uring_get_sqe(&ring->ring);
    if (entry == nullptr) break;
    io_uring_prep_madvise(entry, memory.data() + piece.offset, static_cast<off_t>(piece.length),
                          MADV_POPULATE_WRITE);
    io_uring_sqe_set_flags(entry, IOSQE_ASYNC);  // in a kernel worker, not at submission
  }
  // Entries the kernel did not take are never waited for; their pages come at first touch.
  const int submitted = io_uring_submit(&ring->ring);
  ring->pending = submitted > 0 ? static_cast<unsigned>(submitted) : 0;
  ring_ = ring;
}

void PopulateAhead::wait() {
  if (ring_ == nullptr) return;
  // The memory must not be unmapped while the kernel still works on it.
  while (ring_->pending > 0) {
    io_uring_cqe* completion = nullptr;
    const int waited = io_uring_wait_cqe(&ring_->ring, &completion);
    if (waited == -EINTR) continue;
    if (waited < 0) break;  // the ring is gone; exiting it below ends the kernel's work
    io_uring_cqe_seen(&ring_->ring, completion);
    --ring_->pending;  // done, or failed: the pages then come at first touch
  }
  io_uring_queue_exit(&ring_->ring);
  delete ring_;
  ring_ = nullptr;
}

#else

struct PopulateAhead::Ring {};

PopulateAhead::PopulateAhead(std::span<std::uint8_t>) {}

void PopulateAhead::wait() {}

#endif

PopulateAhead::~PopulateAhead() { wait(); }

}  // namespace vok
