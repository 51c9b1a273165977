// A finding of `vok check` about a recipe line, and the list that keeps the first hundred of
// each code whole and counts the rest.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// One finding of `vok check` about the recipe, printed as compilers print theirs:
// "<recipe>:<line>: warning: <message>" (or "<recipe>: warning: ..." when it concerns the
// whole recipe).
struct Diagnostic {
  std::uint64_t line = 0;  // 1-based recipe line, or 0 for the recipe as a whole
  std::string code;        // a stable name for scripts: "repeated_key", "hidden_record", ...
  std::string message;
};

using Diagnostics = std::vector<Diagnostic>;

// How many warnings of one code were found beyond those kept whole.
struct OmittedDiagnostics {
  std::string code;
  std::uint64_t count = 0;
};

// Warnings as a check collects them: the first `kept_per_code` of each code whole, the rest
// only counted, so that a recipe with a warning on every line costs neither memory nor time
// beyond its own. A caller asks keep(code) before it makes a message.
class DiagnosticList {
 public:
  static constexpr std::size_t kept_per_code = 100;

  // True when a finding of `code` is to be added whole; otherwise counts it as omitted.
  bool keep(std::string_view code);
  // REQUIRES: keep(diagnostic.code) just said true.
  void add(Diagnostic diagnostic) { kept_.push_back(std::move(diagnostic)); }

  Diagnostics& kept() { return kept_; }
  const Diagnostics& kept() const { return kept_; }
  // The codes with omitted findings and how many, in the order each was first omitted.
  const std::vector<OmittedDiagnostics>& omitted() const { return omitted_; }
  bool empty() const { return kept_.empty(); }

 private:
  struct Tally {
    std::string code;
    std::uint64_t kept = 0;
  };
  Diagnostics kept_;
  std::vector<Tally> tallies_;  // a few codes: a short list is the fastest lookup
  std::vector<OmittedDiagnostics> omitted_;
};

// Sorts by line, findings about the whole recipe last; findings of one line keep their order.
void sort_by_line(Diagnostics& diagnostics);

// `text` cut to its first 80 characters when longer, with a count of the rest (as
// cut_quoted does), so that a long value (a LITERAL's data) keeps a message readable.
std::string excerpt(std::string_view text);

// excerpt(text) in single quotes.
std::string quoted_excerpt(std::string_view text);

}  // namespace vok
