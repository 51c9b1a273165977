// The skip for tests that set an address-space limit, which AddressSanitizer cannot run under.

#pragma once

#include <gtest/gtest.h>

// AddressSanitizer reserves terabytes of address space for its shadow memory, so a process
// under an address-space limit (RLIMIT_AS) cannot even start: tests that set one skip there.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER() \
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif
