// Fuzz target: the reader as `vok check` runs it, with a LintObserver that reads on after a
// line it cannot read, up to 20 such lines, and stops at the next. Checked on arbitrary
// bytes:
// - it never throws, and its unreadable lines come in line order, at most 20, each with the
//   failure the plain reader would throw for it (status 65, "fuzz.vok:<line>: ", one line);
// - the first of them is where the plain reader stops, with the same message; without any,
//   both readers give the same recipe;
// - reading on is reading as if the line were not there: the text with the unreadable lines
//   made comments (and cut before the line it stopped at) gives, read again, the same recipe, the
//   same warnings and the same digest lines, and no unreadable line.
// - the one-pass path for common record lines tells the observer what the full grammar tells
//   it: both give the same recipe, warnings, digest lines and unreadable lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/lint_observer.h"
#include "fuzz_check.h"
#include "recipe/reader.h"
#include "recipe/text.h"

namespace vok::fuzz {
namespace {

// Where each line of `text` (well-formed UTF-8) starts and ends, its break excluded, split
// as the reader splits it: at every line break it knows, CR LF being one.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::vector<LineSpan> lines_of(std::string_view text) {
  std::vector<LineSpan> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    std::size_t break_length = 0;
    for (; end < text.size(); ++end) {
      if ((break_length = line_break_at(text, end)) != 0) break;
    }
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') break_length = 2;
    lines.push_back({at, end});
    at = end + break_length;
  }
  return lines;
}

// `text` with each unreadable line made a comment, its break kept, and cut before the line
// the reader stopped at. (An emptied line would not do: a CR before it and an LF after it
// would become one break.)
std::string without_lines(std::string_view text, const LintObserver& observer) {
  const std::vector<LineSpan> lines = lines_of(text);
  std::string out;
  std::size_t copied = 0;
  std::size_t next = 0;  // the next unreadable line to empty
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint64_t line = i + 1;
    if (line == observer.stopped_at())
      return out + std::string(text.substr(copied, lines[i].begin - copied));
    if (next < observer.unreadable().size() && observer.unreadable()[next].first == line) {
      out += text.substr(copied, lines[i].begin - copied);
      out += '#';
      copied = lines[i].end;
      ++next;
    }
  }
  check(next == observer.unreadable().size(), "every unreadable line is a line of the text");
  check(observer.stopped_at() == 0, "the reader stops at a line of the text");
  return out + std::string(text.substr(copied));
}

bool same_record(const Record& a, const Record& b) {
  return a.kind == b.kind && a.line == b.line && a.rom_off == b.rom_off && a.d == b.d &&
         a.disk_off == b.disk_off && a.len == b.len && a.byte == b.byte &&
         (a.kind != RecordKind::LITERAL || std::ranges::equal(a.data(), b.data()));
}

void check_same_recipe(const Recipe& a, const Recipe& b, const char* what) {
  check(a.expected_rom == b.expected_rom &&
            a.expected_disks.entries() == b.expected_disks.entries() &&
            std::ranges::equal(a.records, b.records, same_record),
        what);
  for (std::size_t i = 0; i < a.expected_disks.size(); ++i) {
    check(a.expected_disks.line_of(i) == b.expected_disks.line_of(i), what);
  }
}

bool same_diagnostic(const Diagnostic& a, const Diagnostic& b) {
  return a.line == b.line && a.code == b.code && a.message == b.message;
}

// The same warnings, omitted warnings and digest lines; `what` names the rule broken.
void check_same_lints(const LintObserver& a, const LintObserver& b, const Recipe& recipe,
                      const char* what) {
  check(std::ranges::equal(a.warnings().kept(), b.warnings().kept(), same_diagnostic), what);
  const auto& omitted_a = a.warnings().omitted();
  const auto& omitted_b = b.warnings().omitted();
  check(std::ranges::equal(omitted_a, omitted_b,
                           [](const OmittedDiagnostics& x, const OmittedDiagnostics& y) {
                             return x.code == y.code && x.count == y.count;
                           }),
        what);
  check(a.image_digest_line() == b.image_digest_line(), what);
  for (const auto& [disk, digest] : recipe.expected_disks.entries()) {
    check(a.disk_digest_line(disk) == b.disk_digest_line(disk), what);
  }
}

void check_unreadable(const LintObserver& observer) {
  const auto& unreadable = observer.unreadable();
  check(unreadable.size() <= LintObserver::max_unreadable, "at most 20 unreadable lines");
  std::uint64_t previous = 0;
  for (const auto& [line, failure] : unreadable) {
    check(line > previous, "unreadable lines come in line order");
    previous = line;
    check_recipe_failure(failure);
    const std::string site = std::string(source) + ":" + std::to_string(line);
    check(failure.message().starts_with(site + ": "), "a failure names its own line");
    check(failure.site_size() == site.size(), "a failure's site is its path and line");
  }
  if (observer.stopped_at() != 0) {
    check(unreadable.size() == LintObserver::max_unreadable, "the reader stops only after 20");
    check(observer.stopped_at() > previous, "the reader stops after the lines it reported");
  }
}

void check_same_unreadable(const LintObserver& a, const LintObserver& b, const char* what) {
  check(a.stopped_at() == b.stopped_at() && std::ranges::equal(a.unreadable(), b.unreadable(),
                                                               [](const auto& x, const auto& y) {
                                                                 return x.first == y.first &&
                                                                        x.second.message() ==
                                                                            y.second.message();
                                                               }),
        what);
}

void check_lint_reader(std::string_view bytes) {
  LintObserver observer;
  Recipe recipe;
  try {
    recipe = parse_vok_text(bytes, source, &observer);
  } catch (const Failure&) {
    check(false, "the reader that reads on never fails");
  }
  check_unreadable(observer);
  LintObserver by_grammar;
  const Recipe full = parse_vok_text(bytes, source, &by_grammar, LinePath::full_grammar);
  check_same_recipe(recipe, full, "the one-pass path reads what the full grammar reads");
  check_same_lints(observer, by_grammar, recipe, "both paths give the same warnings");
  check_same_unreadable(observer, by_grammar, "both paths find the same unreadable lines");

  std::optional<Recipe> plain;
  try {
    plain = parse_vok_text(bytes, source);
    check(observer.unreadable().empty(), "a recipe the plain reader takes has no unreadable line");
    check_same_recipe(recipe, *plain, "with no unreadable line, both readers agree");
  } catch (const Failure& failure) {
    check(!observer.unreadable().empty(), "where the plain reader fails, a line is unreadable");
    const Failure& first = observer.unreadable().front().second;
    check(first.status() == failure.status() && first.message() == failure.message(),
          "the first unreadable line is where the plain reader stops, with its message");
  }

  const Utf8Text text = decode_utf8(bytes);
  const std::string rest = without_lines(text.view(), observer);
  LintObserver again;
  const Recipe reread = parse_vok_text(rest, source, &again);
  check(again.unreadable().empty() && again.stopped_at() == 0,
        "without its unreadable lines, the recipe reads whole");
  check_same_recipe(recipe, reread, "reading on reads as if the unreadable lines were not there");
  check_same_lints(observer, again, recipe,
                   "an unreadable line adds no warning, omitted warning nor digest line");
}

}  // namespace
}  // namespace vok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vok::fuzz::check_lint_reader(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
