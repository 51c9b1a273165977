// Writes the Unicode tables that the portable core uses (common/unicode.cpp) from ICU's
// character properties: the decimal digits (general category Nd) with their values, and the
// characters that a terminal shows as nothing or as a line break (Cf, Zl, Zp). The build
// runs it where ICU is at hand; src/common/unicode_tables.inc is its output, kept for
// builds without ICU, and a test sees that the two agree.
//
//   make_unicode_tables OUTPUT

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <vector>

namespace {

struct Range {
  UChar32 first;
  UChar32 last;
  int value;  // of `first`, for the digits: each next code point is one more
};

bool is_hidden_category(UChar32 c) {
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::vector<Range> digit_ranges() {
  std::vector<Range> ranges;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) continue;
    const int value = u_charDigitValue(c);
    if (!ranges.empty() && ranges.back().last == c - 1 &&
        ranges.back().value + (c - ranges.back().first) == value) {
      ranges.back().last = c;
    } else {
      ranges.push_back({c, c, value});
    }
  }
  return ranges;
}

std::vector<Range> hidden_ranges() {
  std::vector<Range> ranges;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (!is_hidden_category(c)) continue;
    if (!ranges.empty() && ranges.back().last == c - 1) {
      ranges.back().last = c;
    } else {
      ranges.push_back({c, c, 0});
    }
  }
  return ranges;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_unicode_tables OUTPUT\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Written by tools/make_unicode_tables.cpp from Unicode %s; do not edit.\n\n",
               U_UNICODE_VERSION);
  std::fprintf(out, "// Decimal digits (Nd): first, last, value of first.\n");
  std::fprintf(out, "constexpr DigitRange decimal_digits[] = {\n");
  for (const Range& r : digit_ranges()) {
    std::fprintf(out, "    {0x%04X, 0x%04X, %d},\n", r.first, r.last, r.value);
  }
  std::fprintf(out, "};\n\n");
  std::fprintf(out, "// Format characters and line and paragraph separators (Cf, Zl, Zp).\n");
  std::fprintf(out, "constexpr CodePointRange format_or_separator[] = {\n");
  for (const Range& r : hidden_ranges()) {
    std::fprintf(out, "    {0x%04X, 0x%04X},\n", r.first, r.last);
  }
  std::fprintf(out, "};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
