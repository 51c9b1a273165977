#pragma once

// The two character properties that the recipe reader asks ICU for, answered in the web
// build from a table made at build time from the ICU that the programs link
// (web/tools/nd_digits.cpp), so that both read the same digits.

#include <cstdint>

#include "unicode/umachine.h"

enum UCharCategory : std::int8_t { U_OTHER_CHARACTER = 0, U_DECIMAL_DIGIT_NUMBER = 9 };

namespace vok_web {

struct DigitRun {
  UChar32 first;
  UChar32 last;
  int first_value;
};

inline constexpr DigitRun digit_runs[] = {
#include "nd_digits.inc"
};

inline const DigitRun* digit_run_of(UChar32 c) {
  for (const DigitRun& run : digit_runs) {
    if (c < run.first) return nullptr;
    if (c <= run.last) return &run;
  }
  return nullptr;
}

}  // namespace vok_web

inline std::int8_t u_charType(UChar32 c) {
  return vok_web::digit_run_of(c) != nullptr ? U_DECIMAL_DIGIT_NUMBER : U_OTHER_CHARACTER;
}

inline std::int32_t u_charDigitValue(UChar32 c) {
  const vok_web::DigitRun* run = vok_web::digit_run_of(c);
  return run != nullptr ? run->first_value + (c - run->first) : -1;
}
