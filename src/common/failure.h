// Failure, the one exception type of the tool, with its status, the recipe line it is about,
// the text it quotes and the file it names; the bottom of every layer's error path.

#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "common/exit_status.h"

namespace vok {

// The one failure type of the tool: thrown where the facts are known, with a complete
// message, and caught only in run_main, which prints "apply-vok: <message>" and exits with
// `status`. (apply_vok catches it once on the way, to put the recipe's path in front of a
// failure about a recipe line.)
//
// A message may quote text from an input (a token, a whole recipe line): it is then held in
// three pieces, the text before the quote, the quoted text and the text after it, so that a
// printer can cut the quote rather than the reason, and so that a quote as long as a recipe
// line is neither copied into the failure (when its owner is given) nor copied again when
// the failure is: copies of a failure share its message.
class Failure : public std::exception {
 public:
  Failure(int status, std::string message) : Failure(status, std::move(message), {}, {}, {}) {}
  // A failure about recipe line `line` (1-based): `message` says what is wrong there, and
  // in_recipe puts "<path>:<line>: " in front where the recipe's path is known.
  Failure(int status, std::uint64_t line, std::string message)
      : Failure(status, std::move(message)) {
    line_ = line;
  }
  // A failure whose message is `before`, then `quoted` (text from an input), then `after`.
  // With an `owner`, which keeps the bytes that `quoted` views alive, the failure keeps the
  // owner rather than a copy of the quoted text; without one it holds a copy.
  Failure(int status, std::string before, std::string_view quoted, std::string after,
          std::shared_ptr<const void> owner);

  // The whole message as a C string, made on the first call (for a failure that quotes
  // text, a copy of it); run_main and the reports print from the pieces instead.
  const char* what() const noexcept override;

  int status() const { return status_; }
  // The recipe line the failure is about, or 0 when it is about no line.
  std::uint64_t line() const { return line_; }
  // The whole message, made on each call; unlike what(), it keeps any NUL byte that a
  // recipe line carried.
  std::string message() const;
  // The message in its three pieces: message() is before() + quoted() + after(). Without
  // quoted text, before() is the whole message. Valid while the failure (or a copy) lives.
  std::string_view before() const { return text_->before; }
  std::string_view quoted() const { return text_->quoted; }
  std::string_view after() const { return text_->after; }

  // A failure whose message starts with "<path>:<line>" and ": " (the reader's, and
  // in_recipe's): `site_size` is the length of "<path>:<line>". A program that prints
  // diagnostics in compiler form puts its word for the kind after the site.
  Failure& at_site(std::size_t site_size) {
    site_size_ = site_size;
    return *this;
  }
  std::size_t site_size() const { return site_size_; }

  // The stretch [quote_at(), quote_at() + quote_size()) of message() that quotes text from an
  // input; quote_size() is 0 when it quotes none.
  std::size_t quote_at() const { return text_->before.size(); }
  std::size_t quote_size() const { return text_->quoted.size(); }

  // A failure about the file at `path` (as it was opened: "cannot read disk 3 'd3.dsk'",
  // "... changed while it was being read"), so that a report can name the file without
  // searching the message.
  Failure& about(std::string path) {
    path_ = std::move(path);
    return *this;
  }
  // The path of the file the failure is about, or empty.
  const std::string& path() const { return path_; }

 private:
  struct Text {
    std::string before;
    std::string_view quoted;  // into `owner`'s bytes, or into `copy`
    std::string after;
    std::string copy;
    std::shared_ptr<const void> owner;
  };

  friend Failure in_recipe(const Failure& failure, std::string_view recipe_path);

  std::shared_ptr<const Text> text_;
  mutable std::shared_ptr<const std::string> whole_;  // what() once asked, for a quoting one
  int status_;
  std::uint64_t line_ = 0;
  std::size_t site_size_ = 0;
  std::string path_;
};

// Throws the one failure (io_error) for an output that cannot be written, about `path`:
// "cannot write <what> '<path>': <reason>", or for standard output (`path` "-") "cannot write
// the <what> to standard output: <reason>". With `what` empty the output is named by its path
// alone ("cannot write 'out.rom': ..."), as apply-vok names its image.
[[noreturn]] void fail_write(std::string_view what, const std::string& path, int err);

// `failure` as a failure of the recipe at `recipe_path`: "<path>:<line>: " in front of its
// message when it is about a line, else `failure` itself. The quoted text is shared, not
// copied.
Failure in_recipe(const Failure& failure, std::string_view recipe_path);

}  // namespace vok
