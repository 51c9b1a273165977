// The failure's message in three pieces shared between copies, the one write failure, and
// in_recipe, which puts the recipe's path and line in front of a failure about a line.

#include "common/failure.h"

#include <cstring>
#include <new>

namespace vok {

Failure::Failure(int status, std::string before, std::string_view quoted, std::string after,
                 std::shared_ptr<const void> owner)
    : status_(status) {
  auto text = std::make_shared<Text>();
  text->before = std::move(before);
  if (quoted.empty()) {
    text->before += after;
  } else if (owner != nullptr) {
    text->after = std::move(after);
    text->quoted = quoted;
    text->owner = std::move(owner);
  } else {
    text->after = std::move(after);
    text->copy = std::string(quoted);
    text->quoted = text->copy;
  }
  text_ = std::move(text);
}

const char* Failure::what() const noexcept {
  if (text_->quoted.empty() && text_->after.empty()) return text_->before.c_str();
  try {
    if (whole_ == nullptr) whole_ = std::make_shared<const std::string>(message());
    return whole_->c_str();
  } catch (const std::bad_alloc&) {
    return text_->before.c_str();  // what is known without the quoted text
  }
}

std::string Failure::message() const {
  std::string whole;
  whole.reserve(text_->before.size() + text_->quoted.size() + text_->after.size());
  whole += text_->before;
  whole += text_->quoted;
  whole += text_->after;
  return whole;
}

void fail_write(std::string_view what, const std::string& path, int err) {
  std::string message = "cannot write ";
  if (path == "-") {
    if (!what.empty()) message += "the " + std::string(what) + " ";
    message += "to standard output";
  } else {
    if (!what.empty()) message += std::string(what) + " ";
    message += "'" + path + "'";
  }
  throw Failure(exit_status::io_error, message + ": " + std::strerror(err)).about(path);
}

Failure in_recipe(const Failure& failure, std::string_view recipe_path) {
  if (failure.line() == 0) return failure;
  const std::string site = std::string(recipe_path) + ":" + std::to_string(failure.line());
  // The placed failure keeps the first one's text alive: its quoted text stays where it is.
  Failure placed(failure.status(), site + ": " + std::string(failure.before()), failure.quoted(),
                 std::string(failure.after()), failure.text_);
  placed.at_site(site.size());
  placed.about(failure.path());
  return placed;
}

}  // namespace vok
