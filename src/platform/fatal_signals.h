// The signals that must remove a run's temporary output, and SIGXFSZ ignored.

#pragma once

// The signals that end a process by default and that a user, a terminal or the system sends
// to a running tool: SIGHUP (a closed terminal or ssh session), SIGINT, SIGQUIT, SIGPIPE,
// SIGTERM, SIGALRM, SIGUSR1 and SIGUSR2. SIGXFSZ is ignored instead, so that a write past the
// file-size limit fails like any other write.

#include <signal.h>

#include <string_view>

namespace vok {

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, which the tool reports
// as a write error, instead of ending the process without a word. Call first in main.
void ignore_file_size_signal();

// While an object lives, each of the signals above first removes the file `name` of the
// directory open as `dir_fd`, then ends the process as it would have. A signal that was
// ignored when the program started stays ignored. One object at a time; construct and
// destroy it with the signals blocked (SignalBlock), so that no signal sees half of it.
// REQUIRES: `name` has no '/' and at most 255 bytes; `dir_fd` stays open while it lives.
class RemovedOnSignal {
 public:
  RemovedOnSignal(int dir_fd, std::string_view name);
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
};

// Holds the signals above back on this thread for as long as it lives; a signal sent
// meanwhile arrives when it ends.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t saved_;  // the thread's previous mask
};

}  // namespace vok
