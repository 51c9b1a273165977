// Runs the built apply-vok binary in a fresh temporary directory and captures what it leaves:
// standard output, standard error, the exit status and the files in that directory.
//
// Header-only so that the glob of *_test.cpp files picks up no helper source of its own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/scratch_dir.h"

namespace vok::testing_support {

namespace fs = std::filesystem;

// What one run of the tool gave.
struct RunResult {
  int status = -1;         // the exit status; 128 + the signal number when a signal ended it
  bool timed_out = false;  // the run was killed after `RunOptions::timeout`
  std::string out;         // standard output (both streams when they were merged)
  std::string err;         // standard error (empty when the streams were merged)
};

struct RunOptions {
  // Sends standard output and standard error into one pipe, as a terminal or `2>&1` does.
  bool merge_streams = false;
  // Descriptors of this process handed to the tool: {descriptor in the tool, descriptor here}.
  std::vector<std::pair<int, int>> pass_fds;
  // Descriptors closed in the tool (a closed standard output, for one).
  std::vector<int> close_fds;
  // Puts standard output and standard error on one pseudo-terminal in raw mode (no "\r"
  // added), as a person at a terminal runs the tool; both streams land in `out`.
  bool terminal = false;
  std::chrono::seconds timeout{30};
  // Resource limits set in the tool's process: {RLIMIT_FSIZE, bytes}, for one.
  std::vector<std::pair<int, rlim_t>> limits;
  // Signals the tool starts with ignored, as a shell's trap '' leaves them.
  std::vector<int> ignored_signals;
  // Standard input: this file, or /dev/null when empty.
  std::string input;
  // The program to run: apply-vok unless a test of `vok` says otherwise (see run_vok).
  std::string binary = APPLY_VOK_BINARY;
  // Variables set in the tool's environment, in place of this process's values of them
  // ({"XDG_CACHE_HOME", "/tmp/x"}); the rest of the environment is passed on as it is.
  std::vector<std::pair<std::string, std::string>> environment;
};

// This process's environment with `changes` in place, as "NAME=value" strings.
inline std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    const std::string_view name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : changes) changed = changed || change.first == name;
    if (!changed) variables.emplace_back(text);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

// Replaces `ends` (a pipe: {read end, write end}) by a pseudo-terminal: {its master, its
// slave}, the slave in raw mode so that the text arrives as the tool wrote it.
inline bool open_terminal(int ends[2]) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (slave < 0 || ::tcgetattr(slave, &mode) != 0) return false;
  ::cfmakeraw(&mode);
  if (::tcsetattr(slave, TCSANOW, &mode) != 0) return false;
  ::close(ends[0]);
  ::close(ends[1]);
  ends[0] = master;
  ends[1] = slave;
  return true;
}

// Runs apply-vok with `args` (argv[0] excluded) in the directory `cwd`, with standard input
// from /dev/null or `options.input`. Never throws; a run that cannot be started has status 127.
inline RunResult run_tool(const std::vector<std::string>& args, const fs::path& cwd,
                          const RunOptions& options = {}) {
  // Writing to a pipe whose reader has gone must give EPIPE here, not end the test binary.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string binary = options.binary;
  std::vector<std::string> owned;
  owned.push_back(binary);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment_with(options.environment);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string dir = cwd.string();
  const std::string input = options.input.empty() ? "/dev/null" : options.input;

  RunResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.status = 127;
    return result;
  }
  if (options.terminal && !open_terminal(out_pipe)) {
    result.status = 127;
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to execv: the test binary may run threads.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int null_fd = ::open(input.c_str(), O_RDONLY);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0) ::_exit(127);
    if (::dup2(out_pipe[1], 1) < 0) ::_exit(127);
    if (::dup2(options.merge_streams ? out_pipe[1] : err_pipe[1], 2) < 0) ::_exit(127);
    if (options.terminal && ::dup2(out_pipe[1], 2) < 0) ::_exit(127);
    for (const auto& [child_fd, parent_fd] : options.pass_fds) {
      if (child_fd == parent_fd) {
        if (::fcntl(child_fd, F_SETFD, 0) != 0) ::_exit(127);
      } else if (::dup2(parent_fd, child_fd) < 0) {
        ::_exit(127);
      }
    }
    for (const int fd : options.close_fds) ::close(fd);
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(127);
    }
    for (const int signal_number : options.ignored_signals) ::signal(signal_number, SIG_IGN);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    result.status = 127;
    return result;
  }

  // Both pipes are drained together, so that a full one never blocks the tool.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd polled[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(polled, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(polled[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(polled[i].fd);
        polled[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd& p : polled) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

// Runs the built `vok` program as run_tool runs apply-vok.
inline RunResult run_vok(const std::vector<std::string>& args, const fs::path& cwd,
                         RunOptions options = {}) {
  options.binary = VOK_BINARY;
  return run_tool(args, cwd, options);
}

// Opens the FIFO `fifo` for writing once a reader has it open; -1 when none comes within
// half a minute.
inline int open_when_read(const fs::path& fifo) {
  for (int tries = 0; tries < 30000; ++tries) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    ::usleep(1000);
  }
  return -1;
}

// Runs `vok` with `args` in `cwd` while the FIFO `fifo`, one of its inputs, holds it at a
// known point: once the run has opened the FIFO, `meanwhile` is called, then `bytes` are
// written into it and it is closed, and the run goes on to its end.
inline RunResult run_vok_held(const std::vector<std::string>& args, const fs::path& cwd,
                              const fs::path& fifo, std::string_view bytes,
                              const std::function<void()>& meanwhile) {
  RunResult result;
  std::thread run([&] { result = run_vok(args, cwd); });
  const int writer = open_when_read(fifo);
  if (writer >= 0) {
    meanwhile();
    const ssize_t wrote = ::write(writer, bytes.data(), bytes.size());
    EXPECT_EQ(wrote, static_cast<ssize_t>(bytes.size()));
    ::close(writer);
  }
  run.join();
  EXPECT_GE(writer, 0) << "the run never opened " << fifo;
  return result;
}

inline std::string bytes_of(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// `stem`, the decimal digits of `n`, then `suffix`: numbered("d", 3, ".dsk") is "d3.dsk".
inline std::string numbered(std::string_view stem, int n, std::string_view suffix) {
  std::string name(stem);
  name += std::to_string(n);
  name += suffix;
  return name;
}

// The lines of `text`, each without its line break.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A test in its own temporary directory (a ScratchDir), removed afterwards. Eight small disks can
// be put there: disk n holds the sixteen bytes n0, n1, ... nf (hexadecimal).
class ToolTest : public ::testing::Test {
 protected:
  // SHA-256 of the disks and of the image that `basic_recipe` builds from them.
  static constexpr const char* disk1_sha =
      "fc2e2c73072bfa2bda03ff9307472debd3cc8105028a8a9e235e35ba8d2e37f4";
  static constexpr const char* disk2_sha =
      "36db1adc807ac50e4c85bd86a174b4aa260154e4f172a3659698945d7b16d084";
  static constexpr const char* basic_image_sha =
      "161700e9e27cf183f655e4d54ce7af2830958a44290a73259e01014db8d56b84";

  fs::path path(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, std::string_view bytes) const {
    write_file(path(name), bytes);
  }
  std::string read(const std::string& name) const { return read_file(path(name)); }
  bool exists(const std::string& name) const {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path(name), ignored));
  }

  static std::string disk_content(int n) {
    std::string bytes;
    for (int i = 0; i < 16; ++i) bytes += static_cast<char>((n << 4) | i);
    return bytes;
  }

  // Writes d1.dsk ... d8.dsk and returns their names in disk order.
  std::vector<std::string> write_disks() const {
    std::vector<std::string> names;
    for (int n = 1; n <= 8; ++n) {
      names.push_back(numbered("d", n, ".dsk"));
      write(names.back(), disk_content(n));
    }
    return names;
  }

  // A recipe with one record of each kind; from the disks above it builds the twelve bytes
  // 'A' 'B' 'C' 'D' 20 21 22 23 ff ff ff ff.
  static std::string basic_recipe() {
    return "VOKv1\n"
           "LITERAL rom_off=0 data=41424344\n"
           "COPY rom_off=4 d=2 disk_off=0 len=4\n"
           "RLE rom_off=8 byte=0x1ff len=4\n";
  }
  static std::string basic_image() {
    return "ABCD" + bytes_of({0x20, 0x21, 0x22, 0x23, 0xff, 0xff, 0xff, 0xff});
  }

  // The command line: the recipe, d1.dsk ... d8.dsk, then `extra`.
  static std::vector<std::string> command(const std::string& recipe,
                                          const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{recipe};
    for (int n = 1; n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    RunResult result = run_tool(args, dir_, options);
    EXPECT_FALSE(result.timed_out) << "the tool did not end";
    return result;
  }

  // Every path under the directory, relative to it, with "/" after directories.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      std::string name = fs::relative(entry.path(), dir_).string();
      if (entry.is_directory() && !entry.is_symlink()) name += "/";
      names.insert(name);
    }
    return names;
  }

  ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

// True when `text` has a line that begins with `prefix`.
inline bool has_line_starting(const std::string& text, const std::string& prefix) {
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace vok::testing_support
