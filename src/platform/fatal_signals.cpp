// The handlers that remove the pending temporary file with async-signal-safe calls and raise
// the signal again, the block that holds signals off, and SIGXFSZ ignored.

#include "platform/fatal_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vok {
namespace {

constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,
                                 SIGTERM, SIGALRM, SIGUSR1, SIGUSR2};

// The file a signal must remove. Fixed storage: the handler may only make async-signal-safe
// calls.
char pending_name[256];
volatile sig_atomic_t pending_dir = -1;

extern "C" void remove_pending_and_reraise(int signal_number) {
  if (pending_dir >= 0) ::unlinkat(pending_dir, pending_name, 0);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered when the handler returns: the default action, the end
}

sigset_t fatal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : fatal_signals) sigaddset(&set, signal_number);
  return set;
}

// Installs the handler for each signal not ignored, once per process: the dispositions seen
// the first time are those the program started with.
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = remove_pending_and_reraise;
  action.sa_mask = fatal_set();  // one handler at a time
  for (const int signal_number : fatal_signals) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

RemovedOnSignal::RemovedOnSignal(int dir_fd, std::string_view name) {
  install_handlers();
  const std::size_t length = std::min(name.size(), sizeof pending_name - 1);
  std::memcpy(pending_name, name.data(), length);
  pending_name[length] = '\0';
  pending_dir = dir_fd;
}

RemovedOnSignal::~RemovedOnSignal() { pending_dir = -1; }

SignalBlock::SignalBlock() {
  const sigset_t set = fatal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalBlock::~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace vok
