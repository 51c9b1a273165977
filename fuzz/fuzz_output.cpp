// Fuzz target: where a run's one output goes (settle_output and ReplacedFile). Each input
// builds a small folder: what stands at the output's name (nothing, a regular file, a FIFO,
// /dev/null, a directory, a link to a file, to a directory or to nothing, standard output
// by "-" or by a path that names it), which inputs the run has (the output among them or
// not), whether it may overwrite, and what is planted at the name while the content is
// written. Whatever the choice, the run either writes the content where it should go or
// fails with 73 before anything is touched, and leaves no temporary file behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "fuzz_check.h"
#include "platform/file_identity.h"
#include "platform/file_write.h"
#include "platform/replaced_file.h"

namespace fs = std::filesystem;

namespace vok::fuzz {
namespace {

// The input's bytes, taken one choice at a time; 0 once they run out.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned next(unsigned count) { return at_ < size_ ? data_[at_++] % count : 0; }
  std::string rest() {
    std::string text(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    at_ = size_;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every entry of `dir` with what it is and holds, links not followed.
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::file_status status = entry.symlink_status();
    std::string what;
    if (fs::is_symlink(status)) {
      what = "link:" + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      what = "file:" + read_whole(entry.path());
    } else {
      what = "other";
    }
    entries[entry.path().filename().string()] = what;
  }
  return entries;
}

// A folder of its own for one input, removed afterwards.
struct Folder {
  fs::path path;
  Folder() {
    std::string name = (fs::temp_directory_path() / "vok-fuzz-output-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path = name;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Standard output put on a file of the folder for as long as the object lives.
struct StandardOutputOn {
  int saved;
  explicit StandardOutputOn(const fs::path& file) : saved(::dup(STDOUT_FILENO)) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StandardOutputOn() {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

enum Kind { nothing, file, fifo, null_device, directory, link_to_file, link_to_dir, dangling };

// Puts what `kind` says at `path`.
void make(Kind kind, const fs::path& dir, const fs::path& path) {
  switch (kind) {
    case nothing:
      break;
    case file:
      std::ofstream(path, std::ios::binary) << "old";
      break;
    case fifo:
      ::mkfifo(path.c_str(), 0600);
      break;
    case null_device:
      fs::create_symlink("/dev/null", path);
      break;
    case directory:
      fs::create_directory(path);
      break;
    case link_to_file:
      std::ofstream(dir / "elsewhere", std::ios::binary) << "elsewhere";
      fs::create_symlink(dir / "elsewhere", path);
      break;
    case link_to_dir:
      fs::create_symlink(dir, path);
      break;
    case dangling:
      fs::create_symlink(dir / "none", path);
      break;
  }
}

// Writes `content` as a tool writes its output to `target`; returns false when it failed.
void write_to(OutputTarget& target, const std::string& content, const fs::path& fifo_path) {
  if (target.standard_output) {
    check(FileWrite(STDOUT_FILENO, bytes_of(content), Cache::use, Position::current).finish() == 0,
          "standard output takes the content");
    return;
  }
  ReplacedFile& file = *target.file;
  if (file.direct()) {
    std::string carried;
    std::thread reader;
    struct stat info {};
    const bool is_fifo = ::stat(fifo_path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    if (is_fifo) reader = std::thread([&] { carried = read_whole(fifo_path); });
    {
      FileDescriptor direct = file.open_direct();
      check(write_to_stream(direct.get(), bytes_of(content)) == 0, "a direct target takes it");
    }
    if (is_fifo) {
      reader.join();
      check(carried == content, "a FIFO carries the content");
    }
    return;
  }
  check(FileWrite(file.temporary_fd(), bytes_of(content)).finish() == 0, "the temporary file");
  file.commit(ReplacedFile::Commit::cached);
}

void run_one(Choices& choices) {
  Folder folder;
  const fs::path dir = folder.path;
  const fs::path out = dir / "out";
  const auto kind = static_cast<Kind>(choices.next(8));
  const unsigned naming = choices.next(4);  // 0, 1: the path; 2: "-"; 3: /dev/stdout
  const bool input_is_output = choices.next(3) == 0;
  const Overwrite overwrite = choices.next(2) == 0 ? Overwrite::refuse : Overwrite::allow;
  const unsigned planted = choices.next(4);  // 0, 1: nothing; 2: a file; 3: a link
  const std::string content = choices.rest();
  // A FIFO's writer waits for a reader, and a reader waits for its writer: a FIFO that a
  // refused run never opens would hold the reader, so the FIFO is an output only.
  make(kind, dir, out);
  std::ofstream(dir / "stdout", std::ios::binary) << "head";
  std::ofstream(dir / "input", std::ios::binary) << "input";
  const StandardOutputOn on_file(dir / "stdout");

  const std::string path = naming == 2 ? "-" : naming == 3 ? "/dev/stdout" : out.string();
  const std::string input_path = input_is_output
                                     ? (naming >= 2 ? (dir / "stdout").string() : out.string())
                                     : (dir / "input").string();
  const std::vector<NamedInput> inputs{{"disk 1", input_path, identity_at(input_path, true)}};
  const std::map<std::string, std::string> before = listing(dir);

  std::optional<OutputTarget> target;
  try {
    target.emplace(settle_output(path, "image", overwrite, inputs));
  } catch (const Failure& failure) {
    check(failure.status() == exit_status::cannot_create, "a refused output is 73");
    check(listing(dir) == before, "a refused output changes nothing");
    return;
  }
  check(target->standard_output == (naming >= 2), "standard output is '-' or names it");
  const bool replaced = target->file && !target->file->direct();
  // A link to a regular file stays: the file it leads to is the name replaced.
  const fs::path name = kind == link_to_file ? dir / "elsewhere" : out;
  if (replaced && planted >= 2) {
    if (planted == 2) {
      std::ofstream(dir / "planted", std::ios::binary) << "planted";
    } else {
      fs::create_symlink(dir / "input", dir / "planted");
    }
    fs::rename(dir / "planted", name);
  }
  const std::map<std::string, std::string> meanwhile = listing(dir);
  try {
    write_to(*target, content, out);
  } catch (const Failure& failure) {
    check(replaced && planted >= 2, "only a name taken meanwhile fails the commit");
    check(failure.status() == exit_status::cannot_create, "a name taken meanwhile is 73");
    target.reset();
    check(listing(dir) == meanwhile, "what was put there is left as it is");
    return;
  }
  check(!(replaced && planted >= 2), "a name taken meanwhile is never replaced");
  target.reset();
  const std::map<std::string, std::string> after = listing(dir);
  check(after.at("input") == "file:input", "an input is never written");
  if (naming >= 2) {
    check(after.at("stdout") == "file:head" + content, "standard output keeps what it held");
  } else if (replaced) {
    check(read_whole(name) == content, "the name holds the content");
    check(after.size() == before.size() + (kind == nothing || kind == dangling ? 1 : 0) -
                              (kind == dangling ? 1 : 0),
          "no temporary file is left");
  }
}

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The replaced file installs handlers for the signals that end a process, once; libFuzzer
  // has its own for some of them (SIGALRM drives its timeouts), which must stay.
  constexpr int handled[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2};
  struct sigaction saved[std::size(handled)] = {};
  for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], nullptr, &saved[i]);
  vok::fuzz::Choices choices(data, size);
  vok::fuzz::run_one(choices);
  for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], &saved[i], nullptr);
  return 0;
}
