// Mapped disks watched for SIGBUS: a truncated file's missing pages replaced by zeros and the
// mapping marked torn, and the stamps that tell a file changed in place.

#include "platform/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "common/exit_status.h"
#include "common/failure.h"

namespace vok {
namespace {

// The watched mappings. The handler reads them from signal context, so they are plain
// atomics in a fixed table; a slot is free when its end is 0.
struct WatchSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> torn{false};
};
constexpr int slot_count = 64;
WatchSlot slots[slot_count];
std::mutex slots_lock;             // held while a slot is claimed or freed
std::uintptr_t page_bytes = 4096;  // set before the handler is installed

// SIGBUS in a watched mapping: a page of the file is gone (the file was truncated). A
// private page of zeros takes its place and the read that faulted is retried, finishing on
// the zeros; the mapping is marked torn and the run fails before it uses what it read.
// Anywhere else: the default action, as if the handler were not there.
void on_bus_error(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t page = page_bytes;
  for (WatchSlot& slot : slots) {
    if (address < slot.begin.load() || address >= slot.end.load()) continue;
    void* start = reinterpret_cast<void*>(address & ~(page - 1));
    if (mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
      break;
    }
    slot.torn.store(true);
    return;
  }
  signal(SIGBUS, SIG_DFL);  // the faulting access repeats and ends the process as before
}

void install_handler() {
  page_bytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         same_time(modified, other.modified) && same_time(changed, other.changed);
}

FileStamp stamp_of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

MappingWatch::MappingWatch(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  // Disks are mapped on several threads at once: a slot is claimed and freed under a lock
  // (the handler only reads the slots).
  const std::lock_guard claiming(slots_lock);
  for (int i = 0; i < slot_count; ++i) {
    if (slots[i].end.load() != 0) continue;
    slots[i].torn.store(false);
    slots[i].begin.store(reinterpret_cast<std::uintptr_t>(bytes.data()));
    slots[i].end.store(reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size()));
    slot_ = i;
    return;
  }
}

MappingWatch::~MappingWatch() {
  if (slot_ < 0) return;
  const std::lock_guard freeing(slots_lock);
  slots[slot_].end.store(0);
  slots[slot_].begin.store(0);
}

MappingWatch::MappingWatch(MappingWatch&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

MappingWatch& MappingWatch::operator=(MappingWatch&& other) noexcept {
  if (this != &other) {
    MappingWatch gone(std::move(*this));
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

bool MappingWatch::torn() const { return slot_ >= 0 && slots[slot_].torn.load(); }

void MappedSource::check_unchanged(bool check_stamp) const {
  bool changed = watch.torn();
  if (!changed && check_stamp) {
    struct stat info {};
    changed = fstat(file.get(), &info) != 0 || !(stamp_of(info) == stamp);
  }
  if (changed) {
    throw Failure(exit_status::no_input, name + " changed while it was being read").about(path);
  }
}

}  // namespace vok
