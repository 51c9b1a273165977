// for_each_row, the one loop of the table tests, which names each row in a SCOPED_TRACE.

#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/printable.h"

namespace vok::testing_support {

// The name a table row goes by in a failure: its `name`, else its `input` made printable.
template <typename Row>
std::string row_name(const Row& row) {
  if constexpr (requires { row.name; }) {
    return std::string(row.name);
  } else {
    return printable(row.input);
  }
}

// The one loop of a table test: `check(row)` for each row, with the row named in a
// SCOPED_TRACE so that a failure says which row it came from.
template <typename Rows, typename Check>
void for_each_row(const Rows& rows, Check&& check) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row_name(row));
    check(row);
  }
}

}  // namespace vok::testing_support
