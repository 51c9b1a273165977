// failure_of, the tests' way to get the Failure a call throws, or a test failure when it
// throws none.

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/failure.h"

namespace vok::testing_support {

// The Failure that `body` throws. When it throws none, the test fails (at the caller's
// SCOPED_TRACE) and the result is a Failure of status -1 whose message is "(no failure)",
// which no expectation of a real failure matches.
inline Failure failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure";
  return Failure(-1, "(no failure)");
}

}  // namespace vok::testing_support
