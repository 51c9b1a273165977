// Prints the Unicode decimal digits (general category Nd) as ICU knows them, in runs of
// consecutive code points with consecutive values: the web build's table of digits, so
// that the page reads numbers exactly as the programs, built against this ICU, do.
#include <unicode/uchar.h>

#include <cstdio>

int main() {
  std::printf("// Made by web/tools/nd_digits.cpp from ICU %s: first, last, value of first.\n",
              U_ICU_VERSION);
  UChar32 first = -1;
  UChar32 last = -1;
  int first_value = 0;
  const auto flush = [&] {
    if (first >= 0) std::printf("{0x%X, 0x%X, %d},\n", first, last, first_value);
  };
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) continue;
    const int value = u_charDigitValue(c);
    if (first >= 0 && c == last + 1 && value == first_value + (c - first)) {
      last = c;
      continue;
    }
    flush();
    first = last = c;
    first_value = value;
  }
  flush();
}
